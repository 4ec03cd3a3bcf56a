/*
 * Chooses the status text, colour name and detail for a call from plain values, without touching a
 * controller. The active header asks the three-way phase first and falls back to the transfer
 * phase; the background card knows only the transfer phase and two flags. Both share the wording
 * for the leg the user talks to.
 */
#include "lib/features/calls/presentation/call_status_label.h"

namespace nembra {

namespace {

const QString kGreen = QStringLiteral("greenInk");
const QString kYellow = QStringLiteral("yellowInk");
const QString kPrimary = QStringLiteral("primaryInk");
const QString kCoral = QStringLiteral("coralInk");

// An empty leg does not equal `primary`, so an unknown leg reads as the consult side.
QString legLabel(std::optional<VoiceTransferLeg> leg) {
    return leg == VoiceTransferLeg::primary ? QStringLiteral("WITH CALLER")
                                            : QStringLiteral("WITH CONSULT");
}

CallStatusLabel conferenceStatus(ThreeWayPhase phase, const ActiveCallState& state) {
    // Each three-way status has the elapsed time as its detail; only text and colour differ
    // between phases.
    const auto label = [&](const char* text, const QString& color) {
        return CallStatusLabel{QString::fromUtf8(text), color, state.elapsedLabel};
    };
    switch (phase) {
        case ThreeWayPhase::connected:
            // Held is looked at only once the conference is connected; in the other phases the
            // text tells the step instead. The colour stays green on hold.
            return label(state.isHeld ? "ON HOLD" : "IN CONFERENCE", kGreen);
        case ThreeWayPhase::consulting:
            return label("PRIVATE CALL", kPrimary);
        case ThreeWayPhase::dialing:
            return label("CALLING", kPrimary);
        case ThreeWayPhase::merging:
            return label("CONNECTING", kPrimary);
        case ThreeWayPhase::ending:
            return label("ENDING", kPrimary);
        case ThreeWayPhase::idle:
        case ThreeWayPhase::preparing:
        case ThreeWayPhase::selecting:
            break;
    }
    // Reached while preparing or selecting. The idle phase is listed to keep the switch complete,
    // but `activeCallStatus` sends it to the transfer status.
    return label("CALLER HELD", kPrimary);
}

CallStatusLabel transferStatus(const ActiveCallState& state) {
    // The detail names the transfer target during a step; without a target the elapsed time fills
    // the place. The idle, connected and failed states below use the elapsed time directly.
    const QString target = state.transferringTo.value_or(state.elapsedLabel);
    switch (state.transferPhase) {
        case VoiceTransferPhase::idle:
            return {state.isHeld ? QStringLiteral("ON HOLD") : QStringLiteral("IN CALL"), kGreen,
                    state.elapsedLabel};
        case VoiceTransferPhase::holdingPrimary:
            return {QStringLiteral("HOLDING CALLER"), kYellow, target};
        case VoiceTransferPhase::dialingConsult:
            return {QStringLiteral("CALLING CONSULT"), kPrimary, target};
        case VoiceTransferPhase::consultRinging:
            return {QStringLiteral("CONSULT RINGING"), kYellow, target};
        case VoiceTransferPhase::consultConnected:
            // With the consult connected, the text follows the leg being talked to, so it changes
            // when the user swaps legs although the phase stays the same.
            return {legLabel(state.activeTransferLeg), kGreen, state.elapsedLabel};
        case VoiceTransferPhase::completing:
            return {QStringLiteral("TRANSFERRING"), kPrimary, target};
        case VoiceTransferPhase::failed:
            break;
    }
    return {QStringLiteral("TRANSFER ISSUE"), kCoral, state.elapsedLabel};
}

}  // namespace

CallStatusLabel activeCallStatus(const ActiveCallState& state) {
    // An idle phase counts like no phase at all. This matters because the view model passes the
    // phase in every case, idle included.
    if (state.conferencePhase && *state.conferencePhase != ThreeWayPhase::idle)
        return conferenceStatus(*state.conferencePhase, state);
    return transferStatus(state);
}

QString backgroundCallStatus(VoiceTransferPhase phase, std::optional<VoiceTransferLeg> leg,
                             bool dialing, bool held) {
    // Any transfer phase other than idle wins over the dialing and held flags, so a caller held
    // during a consultation does not read as "ON HOLD".
    switch (phase) {
        case VoiceTransferPhase::failed:
            return QStringLiteral("TRANSFER ISSUE");
        case VoiceTransferPhase::completing:
            return QStringLiteral("TRANSFERRING");
        case VoiceTransferPhase::consultConnected:
            return legLabel(leg);
        case VoiceTransferPhase::consultRinging:
            return QStringLiteral("CONSULT RINGING");
        case VoiceTransferPhase::dialingConsult:
            return QStringLiteral("CALLING CONSULT");
        case VoiceTransferPhase::holdingPrimary:
            return QStringLiteral("HOLDING CALLER");
        case VoiceTransferPhase::idle:
            break;
    }
    // Dialing is tested before held, so with both flags set the card reads as calling.
    if (dialing)
        return QStringLiteral("CALLING…");
    return held ? QStringLiteral("ON HOLD") : QStringLiteral("CONNECTED");
}

// Unlike `legLabel`, an empty leg has its own text here, because outside a transfer there are no
// two sides to tell apart.
QString dtmfLegLabel(std::optional<VoiceTransferLeg> leg) {
    if (!leg)
        return QStringLiteral("Call digits");
    return *leg == VoiceTransferLeg::primary ? QStringLiteral("Caller digits")
                                             : QStringLiteral("Consult digits");
}

}  // namespace nembra
