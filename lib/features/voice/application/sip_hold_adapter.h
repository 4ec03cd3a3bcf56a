#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

#include "lib/features/voice/application/voice_sip_facade.h"

namespace nembra {

class AppLog;
class TimerSource;

// Puts a call on hold or resumes it and waits until the far end has taken the re-INVITE.
class SipHoldAdapter {
public:
    static constexpr std::chrono::milliseconds kConfirmationLimit{10'000};

    struct Context {
        TimerSource& timers;
        AppLog& log;
    };

    // Whether the call is confirmed in the wanted state: at once when it already is; false for
    // an ended session, a re-INVITE the session refuses to send or the peer refuses, a session
    // that ends meanwhile, or no answer within 10 s.
    [[nodiscard]] static QCoro::Task<bool> setHeld(Context context,
                                                   std::shared_ptr<VoiceSipCall> call, bool held);
};

}  // namespace nembra
