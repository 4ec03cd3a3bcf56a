/*
 * Settles a call's refresh interval and which side refreshes, from the peer's offer or from its
 * answer to ours, then starts the matching timer. Both handlers store their result in
 * sessionTimers_ and end in runSessionTimer(), so each new negotiation restarts the countdown. The
 * refreshing side gets a repeating timer that sends an UPDATE or a re-INVITE; the other side gets
 * a single timeout that terminates the call.
 */
#include "ortane/session/session_timer.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/timers.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/reoffers.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

constexpr int kMinimumExpires = 60;
constexpr int kFallbackExpires = 90;

// The peer's interval when it is one this side takes.
std::optional<int> acceptableInterval(const IncomingMessage& message) {
    // A missing interval and a short one both give nullopt, so the callers fall back to the
    // default: 59 is refused, 60 is taken.
    if (message.session_expires && *message.session_expires >= kMinimumExpires) {
        return static_cast<int>(*message.session_expires);
    }
    return std::nullopt;
}

}  // namespace

RTCSession::SessionTimer::SessionTimer(RTCSession& session, SipMethod refreshMethod)
    : session_(session) {
    sessionTimers_.refreshMethod = refreshMethod;
}

void RTCSession::SessionTimer::stop() {
    session_.stopTimer(sessionTimers_.timer);
}

void RTCSession::SessionTimer::applySessionTimersExpires(int expires) {
    // A value that is too small becomes the fallback, not the minimum: 30 gives 90, while 60 stays
    // 60.
    sessionTimers_.defaultExpires = expires >= kMinimumExpires ? expires : kFallbackExpires;
}

void RTCSession::SessionTimer::handleSessionTimersInIncomingRequest(
    const IncomingRequest& request, std::vector<std::string>& extraHeaders) {
    std::string refresher = "uas";
    if (auto interval = acceptableInterval(request)) {
        sessionTimers_.currentExpires = *interval;
        refresher = request.session_expires_refresher.value_or("uas");
    } else {
        sessionTimers_.currentExpires = sessionTimers_.defaultExpires;
    }
    extraHeaders.push_back("Session-Expires: " + std::to_string(*sessionTimers_.currentExpires) +
                           ";refresher=" + refresher);
    // The flag means that this side refreshes. Here the peer sent the request, so this side is the
    // "uas"; a peer that names "uac" keeps the task itself.
    sessionTimers_.refresher = refresher == "uas";
    runSessionTimer();
}

void RTCSession::SessionTimer::handleSessionTimersInIncomingResponse(
    const IncomingResponse& response) {
    std::string refresher = "uac";
    if (auto interval = acceptableInterval(response)) {
        sessionTimers_.currentExpires = *interval;
        refresher = response.session_expires_refresher.value_or("uac");
    } else {
        sessionTimers_.currentExpires = sessionTimers_.defaultExpires;
    }
    // The roles are swapped against the request handler: this side sent the offer, so "uac" means
    // this side.
    sessionTimers_.refresher = refresher == "uac";
    runSessionTimer();
}

std::optional<std::string> RTCSession::SessionTimer::sessionExpiresLine() const {
    if (!sessionTimers_.running || !sessionTimers_.currentExpires) {
        return std::nullopt;
    }
    return "Session-Expires: " + std::to_string(*sessionTimers_.currentExpires) +
           ";refresher=" + (sessionTimers_.refresher ? "uac" : "uas");
}

void RTCSession::SessionTimer::runSessionTimer() {
    // Held in 64 bits for the products below: 2,000,000 s times 1100 is 2.2 billion, too much for
    // a 32-bit int.
    const std::int64_t expires = sessionTimers_.currentExpires.value_or(kFallbackExpires);
    sessionTimers_.running = true;
    // Stopped before its handle is overwritten, or the earlier timer would run on beside the new
    // one.
    session_.stopTimer(sessionTimers_.timer);
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();

    if (sessionTimers_.refresher) {
        // Seconds times 500 gives half the interval in milliseconds: 90 s fires every 45000 ms.
        // The callback holds the session weakly and touches members only after the lock succeeds.
        sessionTimers_.timer = setInterval(
            session_.ua_->loop(),
            [this, weak, expires] {
                auto self = weak.lock();
                if (!self || !self->uaAlive() || self->isTerminated()) {
                    return;
                }
                self->logger_.d(
                    "runSessionTimer() | sending session refresh request with expires=" +
                    std::to_string(expires) + ", delayMs=" + std::to_string(expires * 500));
                // Nobody waits for a refresh: a refused one ends nothing, and the next one
                // follows half an interval later.
                auto refresh = std::make_shared<Reoffer>();
                refresh->constraints = self->rtcOfferConstraints_;
                if (sessionTimers_.refreshMethod == SipMethod::UPDATE) {
                    refresh->sdpOffer = false;
                    self->reoffers_->sendUpdate(std::move(refresh));
                } else {
                    self->reoffers_->sendReinvite(std::move(refresh));
                }
            },
            expires * 500);
        return;
    }
    // Seconds times 1100 leaves a tenth as grace: 90 s expires after 99000 ms unless a new
    // negotiation restarts it.
    sessionTimers_.timer = session_.startTimer(expires * 1100, [this] {
        sessionTimers_.timer = kNoTimer;
        if (session_.isTerminated()) {
            return;
        }
        session_.logger_.e("runSessionTimer() | timer expired, terminating the session");
        session_.terminate({"Request Timeout", {}, std::nullopt, 408, "Session Timer Expired"});
    });
}

}  // namespace ortane
