#pragma once

#include <QString>
#include <optional>

#include "lib/features/contacts/domain/caller_identity.h"
#include "lib/features/softphone/domain/call_session.h"
#include "lib/features/voice/domain/voice_call.h"

namespace nembra {

// How the current call leg shows. `bridging` holds while a consultation or conference call is
// being set up: the user keeps the view of an active call instead of a dialling view.
CallPhase sessionPhaseOf(const VoiceCall& call, bool bridging);

// The leg as the views show it, before the caller's identity is added.
CallSession sessionOf(const VoiceCall& call, CallPhase phase);

// The stored session with who the caller is: name, initials, context, email and source label.
CallSession withIdentity(const CallSession& session, const CallerIdentity& identity);

// "Company directory", "Cloud contacts" or "Call information".
QString contactSourceLabel(CallerIdentitySource source);

// Minutes (not limited to 59) and two-digit seconds: 0:00, 1:05, 62:05.
QString elapsedLabel(qint64 seconds);

// Exactly one digit, star or hash; the letters A to D are not sent from the phone.
bool isDtmfKey(const QString& key);

}  // namespace nembra
