/*
 * Turns the state of a three-way flow and its call controller into values for a view, and passes
 * the view's commands back to the flow. Only the contacts and the search text are kept here; the
 * rest is computed at each read. Most commands check the flow's state again before acting, so a
 * call made from an outdated display does nothing once its condition no longer holds.
 */
#include "lib/features/calls/presentation/conference_panel_model.h"

#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/presentation/conference_flow.h"
#include "lib/features/calls/presentation/conference_rows.h"

namespace nembra {

namespace {

// Gathers the input of conferenceRows in one place, so that rows() and removeRow() build their
// lists the same way. Without a session, muted is false.
ConferenceState stateOf(const ConferenceFlow& flow, const CallController& controller) {
    const auto session = controller.session();
    return {.phase = flow.phase(),
            .original = flow.original(),
            .consultation = flow.consultation(),
            .operation = flow.operation(),
            .removingParticipant = flow.removingParticipant(),
            .muted = session && session->isMuted()};
}

}  // namespace

ConferencePanelModel::ConferencePanelModel(CallController& controller, ConferenceFlow& flow,
                                           QObject* parent)
    : QObject(parent), controller_(controller), flow_(flow) {
    // The flow interface has no signal of its own, so the controller's signal is the one that
    // makes a view read the flow again.
    connect(&controller_, &CallController::changed, this, &ConferencePanelModel::changed);
}

void ConferencePanelModel::setContacts(QList<Contact> contacts) {
    contacts_ = std::move(contacts);
    Q_EMIT changed();
}

QString ConferencePanelModel::phase() const {
    return threeWayPhaseName(flow_.phase());
}

QString ConferencePanelModel::title() const {
    // The title depends on the phase alone, so the count and the elapsed label can be left blank.
    return conferenceHeader(flow_.phase(), 0, {}).title;
}

QString ConferencePanelModel::subtitle() const {
    const auto operation = flow_.operation();
    // Counts every participant of the operation, a host entry included, and falls back to 0
    // without an operation.
    return conferenceHeader(flow_.phase(), operation ? operation->participants.size() : 0,
                            controller_.elapsedLabel())
        .subtitle;
}

bool ConferencePanelModel::progressShown() const {
    // Merging and ending show progress even when working() is false.
    return flow_.working() || flow_.phase() == ThreeWayPhase::merging ||
           flow_.phase() == ThreeWayPhase::ending;
}

QVariantList ConferencePanelModel::rows() const {
    QVariantList rows;
    for (const ConferenceRow& row : conferenceRows(stateOf(flow_, controller_))) {
        // The two flags differ during a removal: removable stays true for a caller's row in a
        // connected conference, while canRemove turns false.
        rows.append(QVariantMap{{"name", row.name},
                                {"number", row.number},
                                {"label", row.label},
                                {"icon", row.icon},
                                {"removable", row.removable},
                                {"canRemove", row.removes.has_value()}});
    }
    return rows;
}

void ConferencePanelModel::setSearch(const QString& search) {
    // Writing the same text back, as a bound field may do, must not make every property refresh.
    if (search == search_)
        return;
    search_ = search;
    Q_EMIT changed();
}

QVariantList ConferencePanelModel::contactRows() const {
    QVariantList rows;
    for (const Contact& contact : conferenceContactMatches(contacts_, search_)) {
        rows.append(QVariantMap{{"id", contact.id()},
                                {"name", contact.name()},
                                {"initials", contact.initials()},
                                {"extension", contact.extension()}});
    }
    return rows;
}

QString ConferencePanelModel::error() const {
    return flow_.error().value_or(QString());
}

bool ConferencePanelModel::retryShown() const {
    return controller_.canRetryConferenceSetup();
}

bool ConferencePanelModel::cancelShown() const {
    return flow_.canCancel();
}

QString ConferencePanelModel::cancelLabel() const {
    return flow_.phase() == ThreeWayPhase::selecting ? QStringLiteral("Cancel")
                                                     : QStringLiteral("Return to caller");
}

bool ConferencePanelModel::mergeShown() const {
    return flow_.phase() == ThreeWayPhase::consulting;
}

bool ConferencePanelModel::mergeEnabled() const {
    return flow_.canMerge();
}

bool ConferencePanelModel::endAllEnabled() const {
    return flow_.phase() != ThreeWayPhase::ending;
}

void ConferencePanelModel::dial(const QString& number, const QString& name) {
    const QString trimmed = number.trimmed();
    // Dialling is accepted only while selecting and with nothing under way, so a repeated press is
    // dropped once the flow has moved on.
    if (trimmed.isEmpty() || flow_.phase() != ThreeWayPhase::selecting || flow_.working())
        return;
    // An empty name is passed as no name, so the flow need not tell the two apart.
    flow_.dial(trimmed, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

void ConferencePanelModel::removeRow(int index) {
    // The row maps given to the view do not carry the participant, so the list is rebuilt to find
    // it. An index out of range does nothing, nor does a row without a participant to remove, such
    // as the host's row 0 in a connected conference.
    const QList<ConferenceRow> rows = conferenceRows(stateOf(flow_, controller_));
    if (index >= 0 && index < rows.size() && rows.at(index).removes)
        flow_.removeParticipant(*rows.at(index).removes);
}

void ConferencePanelModel::cancel() {
    if (flow_.canCancel())
        flow_.cancel();
}

void ConferencePanelModel::merge() {
    if (flow_.canMerge())
        flow_.merge();
}

void ConferencePanelModel::endAll() {
    if (endAllEnabled())
        flow_.endAll();
}

void ConferencePanelModel::retry() {
    if (retryShown())
        flow_.retryProvisioning();
}

}  // namespace nembra
