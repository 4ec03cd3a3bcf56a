/*
 * Turns the call controller's state into texts, flags and maps for the call views, and passes
 * their presses back to it. It keeps no copy of call state: the getters ask the controller on each
 * read, and one signal announces changes to all properties. The choices of pad mode, status and
 * DTMF handling are made by free functions, for which this class gathers the inputs. The
 * controller is held by reference and must outlive the view model.
 */
#include "lib/features/calls/presentation/call_view_model.h"

#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/presentation/call_status_label.h"
#include "lib/features/calls/presentation/dial_pad_rules.h"
#include "lib/features/calls/presentation/dtmf_input.h"
#include "lib/features/calls/presentation/telephone_keys.h"

namespace nembra {

namespace {

// Keeps "no session" apart from every real phase, so callers can compare the result with a phase
// without testing for a session first.
std::optional<CallPhase> phaseOf(const std::optional<CallSession>& session) {
    if (!session)
        return std::nullopt;
    return session->phase();
}

}  // namespace

CallViewModel::CallViewModel(CallController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    // Signal connected to signal: each controller change is passed on at once, and bindings on any
    // property read again, even where the value is the same.
    connect(&controller_, &CallController::changed, this, &CallViewModel::changed);
}

QString CallViewModel::mode() const {
    // The pad mode is derived from the session's phase and turned into the text the views compare
    // with. `metrics` takes these same texts back, so a renamed mode must change in both places.
    switch (dialPadMode(phaseOf(controller_.session()))) {
        case DialPadMode::active:
            return QStringLiteral("active");
        case DialPadMode::dialing:
            return QStringLiteral("dialing");
        case DialPadMode::idle:
            break;
    }
    return QStringLiteral("idle");
}

bool CallViewModel::hasSession() const {
    return controller_.session().has_value();
}

bool CallViewModel::ringing() const {
    // An empty phase never equals a real one, so this is false without a session.
    return phaseOf(controller_.session()) == CallPhase::incoming;
}

QString CallViewModel::name() const {
    const auto session = controller_.session();
    return session ? session->name() : QString();
}

QString CallViewModel::number() const {
    const auto session = controller_.session();
    return session ? session->number() : QString();
}

QString CallViewModel::initials() const {
    const auto session = controller_.session();
    return session ? session->initials() : QString();
}

QString CallViewModel::context() const {
    const auto session = controller_.session();
    return session ? session->contactContext() : QString();
}

QString CallViewModel::elapsedLabel() const {
    return controller_.elapsedLabel();
}

QString CallViewModel::directionLabel() const {
    const auto session = controller_.session();
    // Without a session this reads "Outgoing call", so a view should look at `hasSession` before
    // showing it.
    return session && session->direction() == CallDirection::incoming
               ? QStringLiteral("Incoming call")
               : QStringLiteral("Outgoing call");
}

QString CallViewModel::contactEmail() const {
    const auto session = controller_.session();
    return session ? session->contactEmail() : QString();
}

QString CallViewModel::contactSource() const {
    const auto session = controller_.session();
    const QString source = session ? session->contactSource() : QString();
    // Covers both a missing session and a session that has no identity laid over it yet. The text
    // matches the one `contactSourceLabel` gives for identities taken from the call.
    return source.isEmpty() ? QStringLiteral("Call information") : source;
}

bool CallViewModel::conferenceConnected() const {
    // Only the connected phase counts. While the added caller is being chosen, called or
    // consulted, the header keeps showing the session's own name, number and initials.
    return controller_.threeWay().phase() == ThreeWayPhase::connected;
}

QString CallViewModel::headerInitials() const {
    return conferenceConnected() ? QStringLiteral("3W") : initials();
}

QString CallViewModel::headerPhotoNumber() const {
    // A conference has no single number, so the header gets an empty one instead of that of the
    // first caller.
    return conferenceConnected() ? QString() : number();
}

QString CallViewModel::headerTitle() const {
    return conferenceConnected() ? QStringLiteral("Three-way call") : name();
}

QString CallViewModel::headerSubtitle() const {
    if (conferenceConnected()) {
        // The count comes from the three-way operation's participant list, and is 0 when there is
        // no operation. With three entries the line reads "3 participants".
        return QString::number(controller_.threeWay().participantCount()) +
               QStringLiteral(" participants");
    }
    return number();
}

bool CallViewModel::keysEnabled() const {
    const auto session = controller_.session();
    // The rule needs three things: the pad's mode, whether the call can be controlled, and whether
    // a session exists at all.
    return dialPadKeysEnabled(dialPadMode(phaseOf(session)), controller_.canControlCall(),
                              session.has_value());
}

// The list is built anew on each read because the accessible names depend on the pad mode, while
// value and letters come from the fixed key table.
QVariantList CallViewModel::keys() const {
    const DialPadMode padMode = dialPadMode(phaseOf(controller_.session()));
    QVariantList keys;
    for (const TelephoneKey& key : telephoneKeys()) {
        keys.append(QVariantMap{
            {"value", key.value},
            {"letters", key.letters},
            {"accessibleName", dialKeyAccessibleName(padMode, key.value, key.letters)}});
    }
    return keys;
}

namespace {

// Gathers the controller's state for the header's status. Text, colour and detail each call this
// separately, so they agree as long as the controller does not change between the reads.
CallStatusLabel statusOf(CallController& controller) {
    const auto session = controller.session();
    const ThreeWayPhase conference = controller.threeWay().phase();
    // Held is false without a session. The three-way phase is always filled in; `activeCallStatus`
    // treats idle as no flow and uses the transfer phase.
    return activeCallStatus({.isHeld = session && session->isHeld(),
                             .elapsedLabel = controller.elapsedLabel(),
                             .transferPhase = controller.transferPhase(),
                             .activeTransferLeg = controller.activeTransferLeg(),
                             .transferringTo = controller.transferringTo(),
                             .conferencePhase = conference});
}

}  // namespace

QString CallViewModel::statusText() const {
    return statusOf(controller_).text;
}

QString CallViewModel::statusColor() const {
    return statusOf(controller_).colorName;
}

QString CallViewModel::statusDetail() const {
    return statusOf(controller_).detail;
}

QString CallViewModel::backgroundStatus() const {
    const auto session = controller_.session();
    // The three-way phase is not passed here, so the background card tells of transfer, dialing
    // and hold only.
    return backgroundCallStatus(controller_.transferPhase(), controller_.activeTransferLeg(),
                                phaseOf(session) == CallPhase::dialing, held());
}

QString CallViewModel::backgroundDotColor() const {
    // Green needs both a controllable call and no hold; a call still being dialed that cannot be
    // controlled yet shows yellow like a held one.
    return controller_.canControlCall() && !held() ? QStringLiteral("green")
                                                   : QStringLiteral("yellowInk");
}

bool CallViewModel::canControlCall() const {
    return controller_.canControlCall();
}

QString CallViewModel::dtmfLabel() const {
    return dtmfLegLabel(controller_.activeTransferLeg());
}

QString CallViewModel::dtmfDigits() const {
    return controller_.dtmfDigits();
}

QString CallViewModel::dtmfLine() const {
    // The digits sent so far and the control flag go in together, so the line can differ between a
    // call that takes digits and one that does not.
    return dtmfDigitLine(controller_.dtmfDigits(), controller_.canControlCall());
}

bool CallViewModel::isKeypadOpen() const {
    return controller_.isKeypadOpen();
}

bool CallViewModel::muted() const {
    const auto session = controller_.session();
    return session && session->isMuted();
}

bool CallViewModel::held() const {
    const auto session = controller_.session();
    return session && session->isHeld();
}

QString CallViewModel::muteLabel() const {
    return muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute");
}

QString CallViewModel::holdLabel() const {
    // The namespace is needed: inside the class, the bare name finds this member, which takes no
    // arguments, and hides the free function.
    return nembra::holdLabel(held(), controller_.holdPending());
}

bool CallViewModel::canHold() const {
    return controller_.canHold();
}

bool CallViewModel::canTransfer() const {
    return controller_.canTransfer();
}

bool CallViewModel::transferBusy() const {
    return controller_.transferBusy();
}

bool CallViewModel::isWarmTransferActive() const {
    return controller_.isWarmTransferActive();
}

bool CallViewModel::isTransferOpen() const {
    return controller_.isTransferOpen();
}

QString CallViewModel::transferLabel() const {
    return controller_.isTransferOpen() ? QStringLiteral("Close transfer")
                                        : QStringLiteral("Transfer");
}

bool CallViewModel::threeWayIdle() const {
    // True only when no three-way flow runs at all; every other phase, including preparing and
    // selecting, counts as a flow.
    return controller_.threeWay().phase() == ThreeWayPhase::idle;
}

bool CallViewModel::retryOffered() const {
    return controller_.canRetryConferenceSetup();
}

bool CallViewModel::canAddCall() const {
    // An offered retry enables the button even when a call cannot be added, since the same button
    // then starts the set-up again.
    return retryOffered() || controller_.canAddCall();
}

QString CallViewModel::addCallLabel() const {
    // The retry text is chosen before the readiness message, in the same order as `addCallOrRetry`
    // picks its action, so label and press agree.
    if (retryOffered()) {
        return QStringLiteral("Retry three-way calling setup");
    }
    const auto message = controller_.threeWay().readinessMessage();
    // A message explaining why three-way calling is not ready replaces the label; a missing or
    // empty one gives "Add call".
    return message && !message->isEmpty() ? *message : QStringLiteral("Add call");
}

QString CallViewModel::endLabel() const {
    // Only the wording depends on the three-way phase. `endCall` passes the press to the same
    // controller operation in both cases.
    return threeWayIdle() ? QStringLiteral("End call") : QStringLiteral("End all calls");
}

QString CallViewModel::transferError() const {
    // The views get an empty text when there is no error, as the property cannot carry an
    // optional.
    return controller_.transferError().value_or(QString());
}

QVariantMap CallViewModel::metrics(double windowHeight, const QString& mode) const {
    const DialPadMetrics m = dialPadMetrics(windowHeight);
    // Any text other than "active" and "dialing" counts as idle. The mode affects only the gap
    // below the keys; the other sizes follow from the window height or are constants.
    const DialPadMode padMode = mode == u"active"    ? DialPadMode::active
                                : mode == u"dialing" ? DialPadMode::dialing
                                                     : DialPadMode::idle;
    return {{"compact", m.compact},
            {"keyDiameter", m.keyDiameter},
            {"rowGap", m.rowGap},
            {"keyGap", DialPadMetrics::kKeyGap},
            {"gapAboveKeys", m.gapAboveKeys},
            {"gapBelowKeys", m.gapBelowKeys(padMode)},
            {"headerHeight", DialPadMetrics::kHeaderHeight},
            {"keypadWidth", m.keypadWidth()},
            {"transferOverlayTop", m.transferOverlayTop}};
}

void CallViewModel::pressKey(const QString& value) {
    controller_.pressDtmf(value);
}

bool CallViewModel::dtmfKey(const QString& text, bool modifierHeld, bool autoRepeat) {
    // The decision sees the key text, the modifier and repeat state, and whether the call can be
    // controlled. What to send and whether the event is taken are separate results.
    const DtmfKeyDecision decision =
        dtmfKeyDecision({.text = text, .modifierHeld = modifierHeld, .autoRepeat = autoRepeat},
                        controller_.canControlCall());
    // An empty `send` means there is no digit to pass on; the event may still be reported as
    // taken, which is why `handled` is returned on its own.
    if (!decision.send.isEmpty())
        controller_.pressDtmf(decision.send);
    return decision.handled;
}

void CallViewModel::answer() {
    controller_.answer();
}

void CallViewModel::answerVideo() {
    controller_.answer();
}

void CallViewModel::decline() {
    controller_.decline();
}

void CallViewModel::endCall() {
    controller_.endCall();
}

void CallViewModel::toggleMute() {
    controller_.toggleMute();
}

void CallViewModel::toggleHold() {
    controller_.toggleHold();
}

void CallViewModel::toggleKeypad() {
    controller_.toggleKeypad();
}

void CallViewModel::toggleTransferPicker() {
    controller_.toggleTransferPicker();
}

void CallViewModel::addCallOrRetry() {
    // Asked at the moment of the press and not remembered from when the label was drawn, so the
    // action follows the controller's current state.
    if (retryOffered()) {
        controller_.retryConferenceSetup();
    } else {
        controller_.addCall();
    }
}

}  // namespace nembra
