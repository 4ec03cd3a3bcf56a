#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/api/sip_ua_helper.h"
#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/base/weak_self.h"
#include "ortane/platform/scoped_event_loop.h"
#include "tools/sip_phone/call_transferor.h"
#include "tools/sip_phone/event_writer.h"
#include "tools/sip_phone/sip_phone_exit_code.h"
#include "tools/sip_phone/sip_phone_options.h"

namespace ortane {
class PeerConnection;
}

namespace ortane::tools {

// The calls of a run: the run's own call, placed once the phone is registered (--call) or
// answered when it rings (--answer), and those a transfer brings: the consultation of an attended
// transfer, the call this side places when the peer transfers it, and the call that replaces one
// of ours. Each is reported state by state with its role in the `call` field; while one is up, its
// packets received and sent are read from the media engine's statistics every second and reported
// as `media` events, besides one with `first_audio` once its first audio is decoded, and every
// telephone event it receives is reported.
//
// Once the run's own call is confirmed it sends the --dtmf digits, is held and resumed, and is
// transferred after kTransferDelayMs, and its registration is removed --unregister-after its
// confirmation. Every call but a consultation is hung up --hangup-after its confirmation.
//
// A --bridge run answers every call as its own leg ("leg-1", "leg-2", ...), each reported like any
// other call; the end of the first leg, the host's, hangs up the others.
//
// The run ends when no call is left: it completed when every call was established and ended, and
// the transfer, if one was asked for, succeeded.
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
    // The run ends early: every live call is hung up.
    void hangUp();

    static constexpr std::int64_t kMediaIntervalMs = 1000;
    // How often a new connection is checked for its first decoded audio.
    static constexpr std::int64_t kFirstAudioCheckMs = 5;
    // How long the call, and the consultation of an attended transfer, carry audio before the
    // transfer goes on.
    static constexpr std::int64_t kTransferDelayMs = 1000;

private:
    void placeCall();

    // One call the run follows, from its CALL_INITIATION to its end.
    struct FollowedCall {
        std::shared_ptr<Call> call;
        // "call", "consultation", "transferred", "replacing" or a bridge's "leg-N".
        std::string role;
        bool confirmed = false;
        bool ended = false;
        PeerConnection* watched = nullptr;
        TimerId mediaTimer = 0;
        TimerId firstAudioTimer = 0;
    };
    using Followed = std::shared_ptr<FollowedCall>;

    Followed find(const std::shared_ptr<Call>& call) const;
    Followed follow(const std::shared_ptr<Call>& call, std::string role);
    bool hasLiveCall() const;
    PhoneEvent callEvent(PhoneEventKind kind, const FollowedCall& followed) const;

    void onNewCall(const std::shared_ptr<Call>& call);
    void onOutgoingCall(const std::shared_ptr<Call>& call);
    void onIncomingCall(const std::shared_ptr<Call>& call);
    void answer(const std::shared_ptr<Call>& call, std::string role);
    void removeRegistration();
    void onConfirmed(const Followed& followed);
    // The run's own call is up: digits, hold and resume, transfer.
    void startCallSteps(const Followed& followed);
    void onReferred(const Followed& followed);
    void onEnded(const Followed& followed, const CallState& state);
    void finishWhenNoCallIsLeft();

    // Once the call has its connection: reports the telephone events it receives, and the
    // moment its first audio is decoded.
    void watchConnection(const Followed& followed);
    void checkFirstAudio(const Followed& followed);
    // Hands the --dtmf digits to the call; false when the call refused them (the run ends).
    bool sendDtmf(const FollowedCall& followed);
    void holdOrResume(const Followed& followed, bool hold);
    // Reads the statistics and writes a `media` event, then runs `then`.
    void reportMedia(const Followed& followed, std::function<void()> then = {});
    // After `delayMs`, reports the call's media and then runs `step`, unless the call has ended.
    void reportMediaLater(const Followed& followed, std::int64_t delayMs,
                          std::function<void(CallScenario&)> step);

    const SipPhoneOptions& options_;
    SIPUAHelper& helper_;
    EventWriter& events_;
    // The scenario's timers; none fires once it is gone.
    ScopedEventLoop timers_;
    Finish finish_;

    std::vector<Followed> calls_;
    std::unique_ptr<CallTransferor> transferor_;
    // The peer asked for a transfer: the next outgoing call is the transferred one.
    bool referred_ = false;
    // The legs a --bridge run answered so far.
    int bridgeLegs_ = 0;
    // Why the run did not complete, from the first call that ended without being established.
    std::optional<std::string> failure_;
    WeakSelf<CallScenario> self_{*this};
};

}  // namespace ortane::tools
