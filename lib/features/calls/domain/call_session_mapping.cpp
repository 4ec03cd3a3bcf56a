/*
 * Maps a voice call leg to the session the views show, and holds small text rules for calls. A
 * session is built in steps: the phase is chosen from the leg, the session is made with it, and
 * the caller's identity is then laid over a copy.
 */
#include "lib/features/calls/domain/call_session_mapping.h"

#include <QRegularExpression>

#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {

CallPhase sessionPhaseOf(const VoiceCall& call, bool bridging) {
    const VoiceCallPhase phase = call.phase();
    const bool incoming = call.direction() == VoiceCallDirection::incoming;
    const bool settingUp = phase == VoiceCallPhase::connecting || phase == VoiceCallPhase::ringing;
    // Tested first, because a consultation leg that connects or rings would otherwise show as
    // dialing. The phase `incoming` is not covered, so a new incoming call still shows as one
    // while bridging.
    if (bridging && (settingUp || phase == VoiceCallPhase::held)) {
        return CallPhase::active;
    }
    // `ringing` occurs for both directions, so the direction decides: an incoming leg is waiting
    // to be answered, an outgoing one falls through to dialing.
    if (phase == VoiceCallPhase::incoming || (phase == VoiceCallPhase::ringing && incoming)) {
        return CallPhase::incoming;
    }
    if (settingUp && !incoming) {
        return CallPhase::dialing;
    }
    // Active, held, or an incoming call connecting after it was answered.
    return CallPhase::active;
}

CallSession sessionOf(const VoiceCall& call, CallPhase phase) {
    return CallSession({
        .name = call.name(),
        .number = call.number(),
        .initials = call.initials(),
        .direction = call.direction() == VoiceCallDirection::incoming ? CallDirection::incoming
                                                                      : CallDirection::outgoing,
        .phase = phase,
        .isMuted = call.isMuted(),
        .isHeld = call.isHeld(),
    });
}

CallSession withIdentity(const CallSession& session, const CallerIdentity& identity) {
    // Initials are derived from the new name so that the two cannot disagree; fields not named
    // here, such as number and phase, stay as they were.
    return session.copyWith({
        .name = identity.name,
        .initials = contactInitials(identity.name),
        .contactContext = identity.context(),
        .contactEmail = identity.email,
        .contactSource = contactSourceLabel(identity.source),
    });
}

QString contactSourceLabel(CallerIdentitySource source) {
    switch (source) {
        case CallerIdentitySource::local:
            return QStringLiteral("Company directory");
        case CallerIdentitySource::cloud:
            return QStringLiteral("Cloud contacts");
        case CallerIdentitySource::call:
            break;
    }
    return QStringLiteral("Call information");
}

QString elapsedLabel(qint64 seconds) {
    // A negative count shows as 0:00. For 3725 seconds the division gives 62 and the remainder 5
    // is padded to "05", hence 62:05.
    const qint64 whole = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool isDtmfKey(const QString& key) {
    // Anchored on the whole text: a plain "$" would also take a key followed by a line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9*#]")));
    return pattern.match(key).hasMatch();
}

}  // namespace nembra
