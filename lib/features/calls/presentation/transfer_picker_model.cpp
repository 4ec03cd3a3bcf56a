/*
 * Derives the texts, colour names and flags of the transfer picker from the call controller at the
 * moment of each read. Only the contact list is stored here; the typed target, the mode, the phase
 * and the consult session stay in the controller. `content` picks the view, and the heading and
 * the explanation follow from its answer. A change in the controller is sent on as this model's
 * `changed`, the notify signal of its properties, so bound views read them again. User actions run
 * the other way, into controller operations.
 */
#include "lib/features/calls/presentation/transfer_picker_model.h"

#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/presentation/transfer_contacts.h"

namespace nembra {

TransferPickerModel::TransferPickerModel(CallController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    // Signal to signal: the model has no cached state to update, so passing the notice on is
    // enough.
    connect(&controller_, &CallController::changed, this, &TransferPickerModel::changed);
}

void TransferPickerModel::setContacts(QList<Contact> contacts) {
    contacts_ = std::move(contacts);
    // The controller knows nothing of the contact list, so the model itself must announce the
    // change for the rows, the caption and the list height.
    Q_EMIT changed();
}

bool TransferPickerModel::warm() const {
    // The mode is optional; an empty one compares unequal, so "not chosen yet" counts as not warm.
    return controller_.transferMode() == CallTransferMode::warm;
}

QString TransferPickerModel::content() const {
    const auto chosen = controller_.transferMode();
    // The order of these tests matters. A completing blind transfer comes first, or it would fall
    // through to "target". Next comes the missing mode. A warm mode alone still shows "target";
    // once the controller reports an active warm transfer, or a consult session exists, the same
    // mode shows "progress".
    if (chosen == CallTransferMode::blind &&
        controller_.transferPhase() == VoiceTransferPhase::completing)
        return QStringLiteral("transferring");
    if (!chosen)
        return QStringLiteral("modes");
    if (controller_.isWarmTransferActive() ||
        (warm() && controller_.consultTransferSession().has_value()))
        return QStringLiteral("progress");
    return QStringLiteral("target");
}

QString TransferPickerModel::mode() const {
    const auto chosen = controller_.transferMode();
    if (!chosen)
        return {};
    // The optional may be dereferenced here because the empty case has returned above.
    return *chosen == CallTransferMode::blind ? QStringLiteral("blind") : QStringLiteral("warm");
}

QString TransferPickerModel::heading() const {
    const QString shown = content();
    if (shown == u"modes")
        return QStringLiteral("TRANSFER CALL");
    if (shown == u"target" && !warm())
        return QStringLiteral("BLIND TRANSFER");
    return QStringLiteral("WARM TRANSFER");
}

QString TransferPickerModel::explanation() const {
    const QString shown = content();
    if (shown == u"modes")
        return QStringLiteral("Choose how to transfer the caller.");
    if (shown == u"target") {
        return warm() ? QStringLiteral("The caller will be held while you consult.")
                      : QStringLiteral("The caller will be transferred immediately.");
    }
    // The consult session can still be missing while a warm transfer is already active, for
    // example as the caller is put on hold, so this text needs its own fallback.
    const auto consult = controller_.consultTransferSession();
    if (!consult)
        return QStringLiteral("Preparing the consult call.");
    return consult->name() + QStringLiteral(" · ") + consult->number();
}

QString TransferPickerModel::error() const {
    return controller_.transferError().value_or(QString());
}

QString TransferPickerModel::target() const {
    return controller_.transferTarget();
}

void TransferPickerModel::setTarget(const QString& target) {
    // A write of the same text ends here, so a field bound both ways does not set off another
    // round of notices by writing back what it has just read.
    if (target == controller_.transferTarget())
        return;
    controller_.setTransferTarget(target);
    // The filtered contacts, their count and the enabled state of the main button depend on the
    // target and must be read again.
    Q_EMIT changed();
}

bool TransferPickerModel::busy() const {
    return controller_.transferBusy();
}

QString TransferPickerModel::mainLabel() const {
    return warm() ? QStringLiteral("Start consult") : QStringLiteral("Transfer now");
}

bool TransferPickerModel::mainEnabled() const {
    // A target of blanks counts as empty, as it does in `submit`, so the button is not offered for
    // a text that `submit` would ignore.
    return !target().trimmed().isEmpty() && !busy() && controller_.canControlCall();
}

QList<Contact> TransferPickerModel::matches() const {
    // Filtered afresh on each call; the caption, the rows, the height and the thumb agree because
    // they share this one source.
    return transferContactMatches(contacts_, target());
}

QString TransferPickerModel::caption() const {
    return QStringLiteral("CONTACTS (%1)").arg(matches().size());
}

QVariantList TransferPickerModel::contactRows() const {
    const QString verb = warm() ? QStringLiteral("Consult ") : QStringLiteral("Transfer ");
    QVariantList rows;
    for (const Contact& contact : matches()) {
        rows.append(QVariantMap{{"id", contact.id()},
                                {"name", contact.name()},
                                {"initials", contact.initials()},
                                {"extension", contact.extension()},
                                {"accessibleName", verb + contact.name()}});
    }
    return rows;
}

bool TransferPickerModel::rowsEnabled() const {
    // The test of `mainEnabled` without the target, since a row supplies its own extension.
    return !busy() && controller_.canControlCall();
}

double TransferPickerModel::listHeight() const {
    return transferListHeight(matches().size());
}

bool TransferPickerModel::thumbShown() const {
    return matches().size() > kTransferRowsWithoutThumb;
}

QString TransferPickerModel::pillText() const {
    switch (controller_.transferPhase()) {
        case VoiceTransferPhase::idle:
            return QStringLiteral("Warm transfer");
        case VoiceTransferPhase::holdingPrimary:
            return QStringLiteral("Holding caller");
        case VoiceTransferPhase::dialingConsult:
            return QStringLiteral("Calling consult");
        case VoiceTransferPhase::consultRinging:
            return QStringLiteral("Consult ringing");
        case VoiceTransferPhase::consultConnected:
            return QStringLiteral("Consult connected");
        case VoiceTransferPhase::completing:
            return QStringLiteral("Completing transfer");
        case VoiceTransferPhase::failed:
            break;
    }
    // Shared by `failed` and any value outside the enumeration. Without a `default`, a compiler
    // that checks switches can point out a newly added phase.
    return QStringLiteral("Transfer issue");
}

// Returns a colour's name, not its value. The phases are the same as in `pillText`, so a new one
// needs a case in both.
QString TransferPickerModel::pillColor() const {
    switch (controller_.transferPhase()) {
        case VoiceTransferPhase::idle:
            return QStringLiteral("text2");
        case VoiceTransferPhase::holdingPrimary:
        case VoiceTransferPhase::consultRinging:
            return QStringLiteral("yellowInk");
        case VoiceTransferPhase::dialingConsult:
        case VoiceTransferPhase::completing:
            return QStringLiteral("primaryInk");
        case VoiceTransferPhase::consultConnected:
            return QStringLiteral("greenInk");
        case VoiceTransferPhase::failed:
            break;
    }
    return QStringLiteral("coralInk");
}

bool TransferPickerModel::endConsultEnabled() const {
    return controller_.transferPhase() != VoiceTransferPhase::completing;
}

bool TransferPickerModel::switchShown() const {
    return controller_.transferPhase() == VoiceTransferPhase::consultConnected;
}

QString TransferPickerModel::switchLabel() const {
    // The label names the leg the user would go to, not the active one: with the primary leg
    // active it offers the consult.
    return controller_.activeTransferLeg() == VoiceTransferLeg::primary
               ? QStringLiteral("Return to consult")
               : QStringLiteral("Return to caller");
}

bool TransferPickerModel::switchEnabled() const {
    return controller_.canSwitchTransferLeg();
}

bool TransferPickerModel::completeEnabled() const {
    // A connected consult is not enough: while a hold change is pending, completion stays
    // disabled.
    return controller_.transferPhase() == VoiceTransferPhase::consultConnected &&
           !controller_.holdPending();
}

bool TransferPickerModel::waitShown() const {
    return controller_.consultTransferSession().has_value() &&
           controller_.transferPhase() != VoiceTransferPhase::consultConnected;
}

void TransferPickerModel::selectMode(const QString& mode) {
    controller_.selectTransferModeNamed(mode);
}

void TransferPickerModel::back() {
    if (!busy())
        controller_.showTransferModes();
}

void TransferPickerModel::submit(const QString& target, const QString& displayName) {
    // Repeated here although the view has flags for it, because an invokable method can be called
    // whatever the buttons show.
    if (busy() || !controller_.canControlCall())
        return;
    // An empty argument means the typed target. Trimming follows the choice, so " 204 " is dialled
    // as "204", while an argument of blanks alone does not fall back to the typed target but ends
    // at the next test.
    const QString chosen = (target.isEmpty() ? this->target() : target).trimmed();
    if (chosen.isEmpty())
        return;
    if (controller_.transferMode() == CallTransferMode::blind)
        controller_.blindTransferTo(chosen, displayName);
    else
        controller_.startWarmTransfer(chosen, displayName);
}

void TransferPickerModel::endConsult() {
    controller_.cancelWarmTransfer();
}

void TransferPickerModel::switchLeg() {
    controller_.switchTransferLeg();
}

void TransferPickerModel::complete() {
    controller_.completeWarmTransfer();
}

}  // namespace nembra
