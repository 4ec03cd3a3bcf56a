#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/weak_self.h"
#include "ortane/grammar/uri.h"
#include "ortane/platform/event_loop.h"

namespace ortane {

class IncomingResponse;
class OutgoingRequest;
class UA;

// The status of a REGISTER's outcome as the user agent reports it: the response's, or that of a
// failure without a response ("Request Timeout", "Connection Error", "Registration expired").
struct StatusLine {
    int status_code = 0;
    std::string reason_phrase;

    static StatusLine of(const IncomingResponse& response);
};

// What became of a request to remove the registration.
enum class UnregisterOutcome {
    // The registrar accepted the removing REGISTER.
    removed,
    // There was no binding to remove; nothing was sent.
    notRegistered,
    // The removal was refused, timed out, lost its transport or was overtaken by a newer
    // REGISTER: the binding may still exist until it expires.
    failed,
    // The user agent was stopped, or never started: nothing was done.
    stopped,
};

// "UnregisterOutcome.removed" and so on.
std::string_view toString(UnregisterOutcome outcome);

// Keeps the user agent's one contact registered (RFC 3261 section 10 with the outbound and GRUU
// contact parameters): REGISTER when the transport connects, a refresh shortly before the binding
// expires, a watchdog that notices a refresh that never got through, the larger lifetime a 423
// asks for, and the removal of the binding. Every REGISTER goes through a RequestSender, which
// answers digest challenges; every outcome is reported to the user agent.
class Registrator {
public:
    using UnregisterDone = std::function<void(UnregisterOutcome)>;

    explicit Registrator(UA& ua);
    ~Registrator();

    Registrator(const Registrator&) = delete;
    Registrator& operator=(const Registrator&) = delete;

    // Sends a REGISTER unless one is in flight. (`register` is a C++ keyword.)
    void register_();
    // Removes the binding. A REGISTER still in flight is waited for first, so that a binding it
    // creates is removed too. Calls made while a removal is in flight share its outcome.
    void unregister(UnregisterDone done);
    // Forgets timers and pending work and removes the binding when there is, or may soon be, one.
    void close();
    // The transport went away: the registration is over.
    void onTransportClosed();

    // Puts these parameters inside the angle brackets of the Contact value.
    void setExtraContactUriParams(const ParameterList& parameters);

    bool registered() const { return registered_; }
    bool registering() const { return registering_; }
    // The Contact value of every REGISTER (without its expires parameter).
    const std::string& contact() const { return contact_; }
    int expires() const { return expires_; }

    static constexpr int kMinimumExpires = 10;
    // The refresh goes out this long before the binding ends (a fifth of a lifetime below 10 s).
    static constexpr std::int64_t kRefreshMarginMs = 5000;

private:
    struct Removal;

    // The next REGISTER (CSeq raised) asking for `expires` seconds; 0 removes the binding.
    std::shared_ptr<OutgoingRequest> makeRegister(int expires);
    void sendRegister(std::int64_t generation);
    void onResponse(const IncomingResponse& response);
    void onAccepted(const IncomingResponse& response);
    void retryWithMinExpires(const IncomingResponse& response);
    void armTimers(std::int64_t lifetimeSeconds);
    void clearTimers();
    void onRefreshTimer();
    void onExpirationTimer();
    // `registrarAnswered` is false for a time-out, a lost transport and the expiry watchdog.
    void registrationFailure(const StatusLine& response, std::string_view cause,
                             bool registrarAnswered = true);
    // Hands the callers waiting for the in-flight REGISTER on to a removal, or gives them
    // `outcome`.
    void settleWaiting(std::optional<UnregisterOutcome> outcome);

    void startRemoval(std::vector<UnregisterDone> waiting);
    void finishRemoval(const std::shared_ptr<Removal>& removal, UnregisterOutcome outcome);
    void unregistered(const std::optional<StatusLine>& response,
                      const std::optional<std::string>& cause);

    UA& ua_;
    URI registrar_;
    int expires_;
    std::string call_id_;
    std::int64_t cseq_ = 0;
    URI to_uri_;
    TimerId registrationTimer_ = 0;
    TimerId expirationTimer_ = 0;
    std::int64_t generation_ = 0;
    bool registering_ = false;
    bool registered_ = false;
    std::string contact_;
    std::optional<std::vector<std::string>> extraHeaders_;
    // unregister() calls waiting for the in-flight REGISTER.
    std::vector<UnregisterDone> waitingForRegister_;
    std::shared_ptr<Removal> removal_;
    WeakSelf<Registrator> self_{*this};
};

}  // namespace ortane
