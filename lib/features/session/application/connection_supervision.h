#pragma once

#include <memory>

#include "lib/features/session/application/session_collaborators.h"

namespace nembra {

class AppLog;
class Clock;
class NetworkAvailability;
class TimerSource;
class VoiceService;

// The voice connection supervisor over `voiceService` and `network`, for the session controller.
std::unique_ptr<VoiceSupervision> makeConnectionSupervision(VoiceService& voiceService,
                                                            NetworkAvailability& network,
                                                            Clock& clock, TimerSource& timers,
                                                            AppLog& log);

}  // namespace nembra
