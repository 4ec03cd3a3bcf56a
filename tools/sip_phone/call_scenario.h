#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ortane/platform/scoped_event_loop.h"
#include "ortane/sip_ua_helper.h"
#include "ortane/sip_ua_helper_listener.h"
#include "ortane/weak_self.h"
#include "tools/sip_phone/event_writer.h"
#include "tools/sip_phone/sip_phone_exit_code.h"
#include "tools/sip_phone/sip_phone_options.h"

namespace ortane {
class PeerConnection;
}

namespace ortane::tools {

// The call of a run: placed once the phone is registered (--call) or answered when it rings
// (--answer), reported state by state, held and resumed, hung up after --hangup-after. While it
// is up, the packets received and sent are read from the media engine's statistics every second
// and reported as `media` events. Once confirmed it sends the --dtmf digits as RFC 4733 telephone
// events; every telephone event received is reported. The run ends when the call ends.
class CallScenario {
public:
    using Finish = std::function<void(SipPhoneExitCode, std::optional<std::string> error)>;

    CallScenario(const SipPhoneOptions& options, SIPUAHelper& helper, EventWriter& events,
                 EventLoop& loop, Finish finish);

    CallScenario(const CallScenario&) = delete;
    CallScenario& operator=(const CallScenario&) = delete;

    // The phone is registered: a calling run places its call.
    void start();
    void onCallState(const std::shared_ptr<Call>& call, const CallState& state);
    // The run ends early: a live call is hung up.
    void hangUp();

    static constexpr std::int64_t kMediaIntervalMs = 1000;

private:
    void onNewCall(const std::shared_ptr<Call>& call);
    void onConfirmed();
    // Reports the telephone events of the call's connection once it has one.
    void listenForDtmf();
    // Hands the --dtmf digits to the call; false when the call refused them (the run ends).
    bool sendDtmf();
    void onEnded(const CallState& state);
    void holdOrResume(bool hold);
    // Reads the statistics and writes a `media` event, then runs `then`.
    void reportMedia(std::function<void()> then = {});

    const SipPhoneOptions& options_;
    SIPUAHelper& helper_;
    EventWriter& events_;
    // The scenario's timers; none fires once it is gone.
    ScopedEventLoop timers_;
    Finish finish_;

    std::shared_ptr<Call> call_;
    bool confirmed_ = false;
    bool ended_ = false;
    PeerConnection* dtmfListened_ = nullptr;
    TimerId mediaTimer_ = 0;
    WeakSelf<CallScenario> self_{*this};
};

}  // namespace ortane::tools
