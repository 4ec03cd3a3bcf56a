#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/api/sip_ua_helper.h"
#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/base/enums.h"
#include "ortane/session/call_options.h"
#include "ortane/session/dtmf.h"
#include "ortane/session/refer_subscriber.h"
#include "ortane/session/rtc_session_options.h"
#include "ortane/ua/ua_settings.h"

namespace nembra {

// How the far end of a REFER reports the transfer, as the facade hears it from the stack. Each
// may be called more than once or never; the first final report decides.
struct VoiceSipReferEvents {
    // A NOTIFY carried a 2xx status line (the trimmed sipfrag body).
    std::function<void(const std::string& statusLine)> accepted;
    // A NOTIFY carried a final status line that is not 1xx or 2xx.
    std::function<void(const std::string& statusLine)> failed;
    // The REFER itself failed: with the response's status code, or none for a transport error,
    // a request time-out or a dialog error.
    std::function<void(std::optional<int> responseStatus)> requestFailed;
};

// One call session of the SIP stack as the voice service works with it; the same object for
// every state of the session.
class VoiceSipCall {
public:
    virtual ~VoiceSipCall() = default;

    // The stack's session id; none when the session has none.
    virtual std::optional<std::string> id() const = 0;
    virtual ortane::Direction direction() const = 0;
    // The user part of the remote identity's URI and its display name ("" when absent).
    virtual std::string remoteIdentity() const = 0;
    virtual std::string remoteDisplayName() const = 0;
    // The INVITE that opened the call offers video.
    virtual bool remoteHasVideo() const = 0;
    // The attempt number the voice service put in an outgoing session's application data.
    virtual std::optional<std::int64_t> appAttempt() const = 0;

    // Each may throw the stack's errors.
    virtual void answer(const ortane::CallOptions& options) = 0;
    virtual void hangup(const ortane::TerminateOptions& options) = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void sendDtmf(std::string_view tones, const ortane::DtmfOptions& options) = 0;

    // --- The session behind the call

    // The session was canceled or has terminated.
    virtual bool sessionEnded() const = 0;
    // This side holds the call (the local entry of the session's hold state).
    virtual bool locallyHeld() const = 0;
    // Sends the hold or resume re-INVITE; `done` learns whether the peer took it. False, sending
    // nothing and never calling `done`, when the session refuses.
    virtual bool hold(std::function<void(bool confirmed)> done) = 0;
    virtual bool unhold(std::function<void(bool confirmed)> done) = 0;
    // The Call-ID of the INVITE that opened the session (sent or received); may throw.
    virtual std::optional<std::string> initialCallId() const = 0;
    virtual std::optional<std::string> fromTag() const = 0;
    virtual std::optional<std::string> toTag() const = 0;
    // Sends a REFER for `target` (with the Replaces of an attended transfer) whose progress
    // reaches `events`. False, sending nothing, when the session is neither confirmed nor
    // waiting for its ACK; throws for a target the stack refuses or a session without dialog.
    virtual bool refer(std::string_view target,
                       const std::optional<ortane::ReplacesDialog>& replaces,
                       VoiceSipReferEvents events) = 0;
    // Tells `ended` when the session ends (false) or fails (true), until unwatched.
    virtual int watchEnd(std::function<void(bool failed)> ended) = 0;
    virtual void unwatchEnd(int watch) = 0;
};

// A NOTIFY of one of the service's subscriptions, as far as the service reads it.
struct VoiceSipNotify {
    std::optional<std::string> event;
    std::optional<std::string> subscriptionState;
    std::optional<std::string> body;
};

// A re-INVITE of a call, accepted through `accept`.
struct VoiceSipReinvite {
    std::function<void(const ortane::CallOptions&)> accept;
};

// What the voice service hears from the facade: synchronously, on the loop.
class VoiceSipListener {
public:
    virtual ~VoiceSipListener() = default;

    virtual void callStateChanged(const std::shared_ptr<VoiceSipCall>& call,
                                  const ortane::CallState& state) = 0;
    virtual void transportStateChanged(const ortane::TransportState& state) = 0;
    virtual void registrationStateChanged(const ortane::RegistrationState& state) = 0;
    virtual void onNewNotify(const VoiceSipNotify& notify) = 0;
    virtual void onNewReinvite(const VoiceSipReinvite& reinvite) = 0;
};

// The SIP stack's facade as the voice service uses it: one started user agent at a time.
class VoiceSipFacade {
public:
    // How an un-REGISTER ended: none, or the failure's text.
    using UnregisterDone = std::function<void(std::optional<std::string> failure)>;

    virtual ~VoiceSipFacade() = default;

    // Starts (or restarts) the user agent; throws the stack's configuration errors.
    virtual void start(const ortane::UaSettings& settings) = 0;
    // Stops the user agent without an un-REGISTER.
    virtual void stop() = 0;
    // Whether a user agent exists, and whether it reports registered.
    virtual bool hasUserAgent() const = 0;
    virtual bool userAgentRegistered() const = 0;
    virtual void unregister(UnregisterDone done) = 0;

    virtual bool registered() const = 0;
    virtual bool connecting() const = 0;
    virtual bool connected() const = 0;

    // False when the transport is not connected or the call cannot be placed; the session
    // reaches the listeners as CALL_INITIATION (possibly before this returns).
    virtual bool call(std::string_view target, ortane::PlaceCallOptions options) = 0;
    // The options every call is answered with.
    virtual ortane::CallOptions callOptions(bool voiceOnly) = 0;
    // Creates a dialog-event subscription whose NOTIFYs reach the listeners and sends its
    // SUBSCRIBE. Throws when the stack cannot subscribe.
    virtual void subscribe(std::string_view target) = 0;

    virtual void addListener(VoiceSipListener& listener) = 0;
    virtual void removeListener(VoiceSipListener& listener) = 0;
};

using VoiceSipFacadeFactory = std::function<std::unique_ptr<VoiceSipFacade>()>;

}  // namespace nembra
