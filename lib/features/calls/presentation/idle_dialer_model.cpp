/*
 * Keeps the state of the idle dialer's field: text, selection, open list and selected row. Edits,
 * pad keys and calls change that state and emit changed(), and the getters work the matches out
 * afresh from it each time. New text drops the selected row and, outside a call, goes on to the
 * cloud search. Controller and cloud notifications come in through controllerChanged() and
 * cloudChanged(). A call session blocks the pad keys, row selection and new calls.
 */
#include "lib/features/calls/presentation/idle_dialer_model.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "lib/features/avatars/domain/avatar_reference.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/presentation/dial_pad_rules.h"
#include "lib/features/calls/presentation/dialer_cloud_search.h"
#include "lib/features/calls/presentation/dialer_text.h"
#include "lib/features/contacts/domain/cloud_contact.h"

namespace nembra {

namespace {

// The list grows to this many rows; beyond it the height stays fixed and the scroll bar shows.
constexpr int kShownRows = 5;

QString details(const DialerMatch& match) {
    QStringList parts;
    for (const QString& part : {match.company, match.when}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}

// The start of the grapheme before `offset`.
int previousGrapheme(const QString& text, int offset) {
    // Stepping by grapheme keeps backspace from splitting a surrogate pair or leaving a base
    // letter without its combining mark. The finder gives -1 when nothing lies before the offset,
    // which becomes 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : int(previous);
}

}  // namespace

IdleDialerModel::IdleDialerModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    connect(&services_.controller, &CallController::changed, this,
            &IdleDialerModel::controllerChanged);
    // The starting state is recorded so that controllerChanged() reacts only when a session begins
    // or ends.
    hadCall_ = hasSession();
    if (services_.cloudSearch) {
        // Read before listening, so the first notification isn't mistaken for a change of account.
        accountKey_ = services_.cloudSearch->accountKey();
        services_.cloudSearch->setListener([this] { cloudChanged(); });
    }
}

IdleDialerModel::~IdleDialerModel() {
    // The listener captures this model, so it must be removed before the model goes.
    if (services_.cloudSearch)
        services_.cloudSearch->setListener({});
}

void IdleDialerModel::setContacts(QList<Contact> contacts) {
    contacts_ = std::move(contacts);
    Q_EMIT changed();
}

void IdleDialerModel::setRecentCalls(QList<RecentCall> calls) {
    recentCalls_ = std::move(calls);
    Q_EMIT changed();
}

QString IdleDialerModel::keyPrefix() const {
    return services_.presentation == DialerPresentation::header ? QStringLiteral("header")
                                                                : QStringLiteral("home");
}

bool IdleDialerModel::hasSession() const {
    return services_.controller.session().has_value();
}

bool IdleDialerModel::fieldEnabled() const {
    return !hasSession();
}

QList<DialerMatch> IdleDialerModel::matches() const {
    // Held in a local because DialerMatchSources keeps only references, which must stay valid
    // through the call.
    const QList<CloudContact> cloud =
        services_.cloudSearch ? services_.cloudSearch->contacts() : QList<CloudContact>();
    return dialerMatches(text_, {contacts_, cloud, recentCalls_});
}

bool IdleDialerModel::resultsShown() const {
    if (!showResults_ || hasSession() || text_.trimmed().isEmpty())
        return false;
    // Even without matches the list opens for a name, or while the cloud search is enabled.
    // Otherwise a number that finds nothing keeps it closed.
    return !matches().isEmpty() || dialerTextIsName(text_) ||
           (services_.cloudSearch && services_.cloudSearch->enabled());
}

QString IdleDialerModel::heading() const {
    const QList<DialerMatch> found = matches();
    const bool anyHistory = std::any_of(found.begin(), found.end(),
                                        [](const DialerMatch& match) { return match.isHistory; });
    return (anyHistory ? QStringLiteral("SEARCH RESULTS") : QStringLiteral("CONTACTS")) +
           QStringLiteral(" (%1)").arg(found.size());
}

QVariantList IdleDialerModel::matchRows() const {
    QVariantList rows;
    for (const DialerMatch& match : matches()) {
        // "No number" is display text only: callMatch() finds the match again by id and dials its
        // own extension.
        rows.append(QVariantMap{
            {"id", match.id},
            {"name", match.name},
            {"number", match.isDialable() ? match.extension : QStringLiteral("No number")},
            {"details", details(match)},
            {"initials", match.initials},
            {"avatar", match.avatar ? avatarReferenceText(*match.avatar) : QString()},
            {"dialable", match.isDialable()},
            {"isCloud", match.isCloud},
            {"isHistory", match.isHistory},
            {"selected", selectedId_ == match.id},
        });
    }
    return rows;
}

double IdleDialerModel::listHeight() const {
    // No matches still take the height of one row, 3 take three rows, and 8 are held at five.
    return std::clamp(kDialerRowHeight * double(matches().size()), kDialerRowHeight,
                      kDialerRowHeight * kShownRows);
}

bool IdleDialerModel::scrollBarShown() const {
    return matches().size() > kShownRows;
}

bool IdleDialerModel::cloudLoading() const {
    return services_.cloudSearch && services_.cloudSearch->loading();
}

QString IdleDialerModel::cloudError() const {
    return services_.cloudSearch ? services_.cloudSearch->error().value_or(QString()) : QString();
}

bool IdleDialerModel::noMatches() const {
    // An empty list doesn't count as a final answer while the cloud search is loading.
    return matches().isEmpty() && !cloudLoading();
}

bool IdleDialerModel::viewAllShown() const {
    return services_.cloudSearch && services_.cloudSearch->enabled();
}

QString IdleDialerModel::destination() const {
    return dialerDestination(text_);
}

bool IdleDialerModel::callEnabled() const {
    return idleCallEnabled({destination(), services_.controller.canStartCall()});
}

QString IdleDialerModel::callTooltip() const {
    const auto session = services_.controller.session();
    return idleCallTooltip({.destination = destination(),
                            .canStartCall = services_.controller.canStartCall(),
                            .ringing = session && session->phase() == CallPhase::incoming});
}

bool IdleDialerModel::backspaceEnabled() const {
    return !text_.isEmpty() && !hasSession();
}

void IdleDialerModel::edit(const QString& text, int selectionStart, int selectionEnd,
                           bool composing) {
    const DialerEdit formatted = formatDialerEdit({text, selectionStart, selectionEnd, composing});
    composing_ = composing;
    // Only a real change of text reopens the list and drops the selected row; an edit that formats
    // back to the same text keeps both.
    if (formatted.text != text_) {
        text_ = formatted.text;
        showResults_ = !text_.trimmed().isEmpty();
        selectedId_.reset();
        if (!hasSession())
            tellCloud(composing ? QString() : text_);
    }
    // The selection is stored after changed(), so it replaces whatever a listener reports through
    // setSelection() while the field takes the new text.
    Q_EMIT changed();
    selectionStart_ = formatted.selectionStart;
    selectionEnd_ = formatted.selectionEnd;
    if (formatted.text != text)
        Q_EMIT cursorPlaced(selectionStart_, selectionEnd_);
}

void IdleDialerModel::setSelection(int selectionStart, int selectionEnd) {
    selectionStart_ = selectionStart;
    selectionEnd_ = selectionEnd;
}

void IdleDialerModel::submit() {
    // Without a cloud search there is nothing to wait for, so the search counts as complete.
    const DialerSubmit action = dialerSubmit({
        .text = text_,
        .matches = matches(),
        .presentation = services_.presentation,
        .hasSession = hasSession(),
        .composing = composing_,
        .listShown = resultsShown(),
        .selectedId = selectedId_,
        .cloudComplete = !services_.cloudSearch || services_.cloudSearch->complete(),
    });
    switch (action.kind) {
        case DialerSubmit::Kind::nothing:
            return;
        case DialerSubmit::Kind::clearSelection:
            selectedId_.reset();
            break;
        // startCall() emits changed() itself when it goes ahead, so this case returns early.
        case DialerSubmit::Kind::call:
            startCall(action.call);
            return;
        case DialerSubmit::Kind::showList:
            showResults_ = true;
            break;
    }
    Q_EMIT changed();
}

int IdleDialerModel::moveSelection(int step) {
    if (hasSession())
        return -1;
    const QList<DialerMatch> found = matches();
    const auto next = dialerMoveSelection(found, selectedId_, step);
    if (!next)
        return -1;
    selectedId_ = next;
    showResults_ = true;
    Q_EMIT changed();
    // The index comes from the same list the step was made in, so it fits the selected id even if
    // listeners of changed() alter the sources.
    const auto at = std::find_if(found.begin(), found.end(),
                                 [&](const DialerMatch& match) { return match.id == *next; });
    return int(at - found.begin());
}

double IdleDialerModel::scrollToRow(int index, double offset, double viewportHeight) const {
    return dialerScrollToRow(index, offset, viewportHeight,
                             kDialerRowHeight * double(matches().size()));
}

void IdleDialerModel::escape() {
    // In the header Escape also empties the field; the other presentation keeps the number and
    // only closes the list.
    if (services_.presentation == DialerPresentation::header)
        setText({});
    dismissResults(false);
}

void IdleDialerModel::tapField() {
    if (!text_.trimmed().isEmpty()) {
        showResults_ = true;
        Q_EMIT changed();
    }
}

void IdleDialerModel::tapOutside() {
    dismissResults(true);
}

void IdleDialerModel::clear() {
    if (hasSession())
        return;
    setText({});
    dismissResults(false);
    Q_EMIT focusRequested();
}

void IdleDialerModel::appendDigit(const QString& key) {
    if (hasSession())
        return;
    services_.controller.playDialTone(key);
    // A pad key replaces a name instead of extending it. In "123" with 1 to 2 selected, key "5"
    // gives "153" with the cursor at 2.
    QString text = dialerTextIsName(text_) ? QString() : text_;
    // The anchor may lie after the cursor, so the ends are put in order. Offsets that don't fit
    // the text mean the key goes at the end.
    int start = std::min(selectionStart_, selectionEnd_);
    int end = std::max(selectionStart_, selectionEnd_);
    if (text != text_ || start < 0 || end > text.size())
        start = end = int(text.size());
    text.replace(start, end - start, key);
    placeText(text, start + int(key.size()));
}

void IdleDialerModel::backspace() {
    if (hasSession() || text_.isEmpty())
        return;
    int start = std::min(selectionStart_, selectionEnd_);
    int end = std::max(selectionStart_, selectionEnd_);
    if (start < 0 || end > text_.size())
        start = end = int(text_.size());
    // With no selection one grapheme goes: "123" with the cursor at 2 becomes "13" with the cursor
    // at 1. At offset 0 nothing is removed.
    if (start == end)
        start = previousGrapheme(text_, end);
    QString text = text_;
    text.remove(start, end - start);
    placeText(text, start);
}

void IdleDialerModel::dial() {
    startCall(dialerDialNumber(text_, matches()));
}

void IdleDialerModel::callMatch(const QString& id) {
    // The matches are computed anew, so a row that has since gone, or has no number, starts
    // nothing.
    for (const DialerMatch& match : matches()) {
        if (match.id == id && match.isDialable()) {
            startCall(DialerCall{match.name, match.extension.trimmed(), match.initials});
            return;
        }
    }
}

void IdleDialerModel::viewCloudMatches() {
    // The query passed on is the last one given to tellCloud(), which can differ from the field's
    // text while an input method is composing.
    dismissResults(true);
    if (services_.viewCloudMatches)
        services_.viewCloudMatches(cloudQuery_);
}

void IdleDialerModel::retryCloud() {
    if (services_.cloudSearch)
        services_.cloudSearch->retry();
}

// Leaves showResults_ as it is; callers that want the list closed follow with dismissResults().
// Unchanged text returns early, without a signal or a new search.
void IdleDialerModel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // A field given new text puts its cursor at the end.
    selectionStart_ = selectionEnd_ = int(text_.size());
    selectedId_.reset();
    if (!hasSession())
        tellCloud(text_);
    Q_EMIT changed();
}

void IdleDialerModel::placeText(const QString& text, int cursor) {
    setText(text);
    dismissResults(false);
    Q_EMIT focusRequested();
    // setText() puts the cursor at the end and taking focus may move it, so the wanted position is
    // stored and announced last.
    selectionStart_ = selectionEnd_ = cursor;
    Q_EMIT cursorPlaced(cursor, cursor);
}

void IdleDialerModel::dismissResults(bool releaseFocus) {
    if (releaseFocus)
        Q_EMIT focusReleased();
    showResults_ = false;
    selectedId_.reset();
    Q_EMIT changed();
}

void IdleDialerModel::startCall(const std::optional<DialerCall>& call) {
    if (!call || hasSession() || call->number.trimmed().isEmpty())
        return;
    Q_EMIT focusReleased();
    if (services_.startCall)
        services_.startCall({call->name, call->number.trimmed(), call->initials});
    // setText() skips the cloud search if the callback has already opened a session, so the query
    // is cleared explicitly as well.
    setText({});
    tellCloud({});
    dismissResults(false);
}

void IdleDialerModel::controllerChanged() {
    const bool hasCall = hasSession();
    // A beginning call empties the cloud query but keeps the field's text, and the end of the call
    // searches for that text again. Other controller changes are only passed on.
    if (hasCall != hadCall_) {
        hadCall_ = hasCall;
        tellCloud(hasCall ? QString() : text_);
    }
    Q_EMIT changed();
}

void IdleDialerModel::cloudChanged() {
    const auto key = services_.cloudSearch->accountKey();
    // Another account empties the field and closes the list. The members are set directly, since
    // setText() would call the search from within its own listener.
    if (key != accountKey_) {
        accountKey_ = key;
        text_.clear();
        selectionStart_ = selectionEnd_ = 0;
        showResults_ = false;
        selectedId_.reset();
    }
    Q_EMIT changed();
}

void IdleDialerModel::tellCloud(const QString& text) {
    cloudQuery_ = text;
    if (services_.cloudSearch)
        services_.cloudSearch->search(text);
}

}  // namespace nembra
