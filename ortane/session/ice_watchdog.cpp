// The ICE watchdog of a call session: a disconnection that lasts is met with an ICE restart, a
// failure, checks that connect nothing or a close ends the call.
#include "ortane/session/ice_watchdog.h"

#include <algorithm>
#include <utility>

#include "ortane/base/logger.h"
#include "ortane/media/peer_connection.h"
#include "ortane/ua/ua.h"

namespace ortane {

RTCSession::IceWatchdog::IceWatchdog(RTCSession& session) : session_(session) {}

void RTCSession::IceWatchdog::stop() {
    session_.stopTimer(iceDisconnectTimer_);
    session_.stopTimer(iceCheckingTimer_);
}

// Maps a state change to a timer or to the end of the call. A move from disconnected to checking
// leaves the disconnect timer running; when it fires, onIceDisconnectTimer reads the state again
// and does nothing unless the connection is disconnected at that moment.
void RTCSession::IceWatchdog::onIceConnectionState(IceConnectionState state) {
    if (session_.isEnded()) {
        session_.logger_.d("ICE State change ignored, SIP session already terminated/canceled.");
        stop();
        return;
    }
    // The limit on checks covers one unbroken checking phase; leaving that state for another ends
    // it.
    if (state != IceConnectionState::checking) {
        session_.stopTimer(iceCheckingTimer_);
    }
    // A description time left over from before the connection would make a later checking phase
    // look old and cut its limit short, down to zero.
    if (state == IceConnectionState::connected || state == IceConnectionState::completed) {
        remoteDescriptionAt_.reset();
    }
    // Read before the switch changes either value. While a restart is under way a further
    // disconnected state starts no second timer, as the outcome of the restart decides what
    // happens next.
    const bool watching = iceDisconnectTimer_ != kNoTimer || isAttemptingIceRestart_;
    try {
        switch (state) {
            case IceConnectionState::failed:
                session_.logger_.e("ICE Connection State Failed.");
                fail();
                break;
            case IceConnectionState::disconnected:
                session_.logger_.w("ICE Connection State Disconnected.");
                if (watching) {
                    session_.logger_.d(
                        "ICE disconnect timer not started (already running or attempting "
                        "restart).");
                    break;
                }
                session_.logger_.i("Starting ICE disconnect timer...");
                iceDisconnectTimer_ = session_.startTimer(kIceDisconnectTimeoutMs,
                                                          [this] { onIceDisconnectTimer(); });
                break;
            case IceConnectionState::connected:
            case IceConnectionState::completed:
                if (watching) {
                    session_.logger_.i(
                        "ICE Connection State Connected/Completed. Canceling timer/resetting "
                        "flag.");
                    session_.stopTimer(iceDisconnectTimer_);
                    // A restart offer that succeeds does not clear the flag itself; that happens
                    // here, once media is connected. If it stayed set, later disconnections would
                    // be taken as already handled and never timed.
                    isAttemptingIceRestart_ = false;
                } else {
                    session_.logger_.i("ICE Connection State Connected/Completed.");
                }
                break;
            case IceConnectionState::closed:
                session_.logger_.i("ICE Connection State Closed.");
                session_.stopTimer(iceDisconnectTimer_);
                session_.logger_.w(
                    "ICE closed but SIP session state was not terminal. Terminating SIP session "
                    "now.");
                session_.terminate(
                    {"WebRTC Error", {}, std::nullopt, 487, "ICE Connection Closed"});
                break;
            case IceConnectionState::checking:
                session_.logger_.d("ICE Connection State Checking...");
                startCheckingTimer();
                break;
            case IceConnectionState::newState:
                session_.logger_.d("ICE Connection State New.");
                break;
        }
    } catch (const std::exception& error) {
        // An exception from ending the call is logged here and does not reach whoever reported the
        // ICE state.
        session_.logAsyncFailure("ICE watchdog", error.what());
    }
}

// Ends the call for a failed state and for checks that ran out of time. It catches nothing itself,
// so a caller has to wrap it in a try block, as both do.
void RTCSession::IceWatchdog::fail() {
    session_.stopTimer(iceDisconnectTimer_);
    session_.terminate({"RTP Timeout", {}, std::nullopt, 408, "ICE Connection Failed"});
}

void RTCSession::IceWatchdog::onRemoteDescription() {
    // Only while nothing is connected: a later re-offer starts no checks.
    const IceConnectionState state = session_.connection_
                                         ? session_.connection_->iceConnectionState()
                                         : IceConnectionState::closed;
    // Disconnected is included because the answer to an ICE restart can arrive in that state, and
    // the checks that follow are timed from it. A session without a connection counts as closed
    // and records nothing.
    if (state == IceConnectionState::newState || state == IceConnectionState::checking ||
        state == IceConnectionState::disconnected) {
        remoteDescriptionAt_ = session_.ua_->loop().monotonicNow();
    }
}

void RTCSession::IceWatchdog::startCheckingTimer() {
    // A repeated checking state keeps the running timer, so the limit counts from the first one.
    if (iceCheckingTimer_ != kNoTimer) {
        return;
    }
    // Timed from the peer's description when it came just before: the checks began with it.
    std::int64_t delayMs = kIceCheckingTimeoutMs;
    if (remoteDescriptionAt_) {
        // With a limit of, say, 20000 ms and a description applied 1500 ms ago, 18500 ms remain.
        // If the limit has already passed, the delay is 0 rather than negative. The time is used
        // once, so the next checking phase gets the full limit unless a new description comes.
        const auto since = session_.ua_->loop().monotonicNow() - *remoteDescriptionAt_;
        delayMs = std::max<std::int64_t>(0, delayMs - since.count());
        remoteDescriptionAt_.reset();
    }
    iceCheckingTimer_ = session_.startTimer(delayMs, [this] { onIceCheckingTimer(); });
}

void RTCSession::IceWatchdog::onIceCheckingTimer() {
    // The timer has fired, so its id is dropped before anything else; otherwise startCheckingTimer
    // would believe it still runs and never time another phase.
    iceCheckingTimer_ = kNoTimer;
    if (session_.isEnded() || !session_.connection_ ||
        session_.connection_->iceConnectionState() != IceConnectionState::checking) {
        return;
    }
    session_.logger_.e("ICE checks for " + std::to_string(kIceCheckingTimeoutMs / 1000) +
                       " s without a connection: the media never started.");
    try {
        fail();
    } catch (const std::exception& error) {
        session_.logAsyncFailure("ICE watchdog", error.what());
    }
}

void RTCSession::IceWatchdog::onIceDisconnectTimer() {
    session_.logger_.w("ICE disconnect timer fired!");
    iceDisconnectTimer_ = kNoTimer;
    // The connection is asked for its present state, since the one that started the timer may have
    // passed without the timer being stopped, as with checking.
    if (!session_.connection_ ||
        session_.connection_->iceConnectionState() != IceConnectionState::disconnected ||
        session_.isEnded() || isAttemptingIceRestart_) {
        session_.logger_.i("ICE restart aborted (state changed during timer).");
        return;
    }
    session_.logger_.i("Attempting ICE restart after timeout...");
    // Set before the call because iceRestart clears it again when the offer cannot be started; set
    // afterwards, it would stay true with no restart under way.
    isAttemptingIceRestart_ = true;
    iceRestart();
}

void RTCSession::IceWatchdog::iceRestart() {
    // New ICE credentials for this offer only: later offers (hold, resume, refresh) ask for none.
    OfferAnswerOptions constraints = session_.rtcOfferConstraints_.value_or(OfferAnswerOptions{});
    constraints.iceRestart = true;
    RenegotiateOptions options;
    options.rtcOfferConstraints = constraints;
    // The outcome may arrive after the session is gone, so the callback touches the watchdog only
    // once the lock has succeeded. A good outcome needs no action: the connected state clears the
    // flag.
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    options.done = [this, weak](const ReofferOutcome& outcome) {
        auto self = weak.lock();
        if (self && self->uaAlive() && !outcome.ok()) {
            iceRestartFallback();
        }
    };
    if (session_.renegotiate(std::move(options))) {
        return;
    }
    // Another offer exchange is under way: the watchdog tries again once more time has passed.
    isAttemptingIceRestart_ = false;
    // In another state no timer is needed: with the flag cleared, the next disconnected state
    // starts one through onIceConnectionState.
    if (session_.connection_ &&
        session_.connection_->iceConnectionState() == IceConnectionState::disconnected) {
        session_.logger_.i("ICE restart postponed, starting ICE disconnect timer again...");
        iceDisconnectTimer_ =
            session_.startTimer(kIceDisconnectTimeoutMs, [this] { onIceDisconnectTimer(); });
    }
}

void RTCSession::IceWatchdog::iceRestartFallback() {
    // The restart could not be made or was refused. Media that is still disconnected will not
    // come back: the call ends as when ICE fails.
    isAttemptingIceRestart_ = false;
    // Media that recovered in the meantime keeps the call although the restart offer failed, and
    // with the flag cleared a new disconnection is watched again.
    if (session_.isEnded() || !session_.connection_ ||
        session_.connection_->iceConnectionState() != IceConnectionState::disconnected) {
        return;
    }
    session_.logger_.e("ICE restart failed, ending the call.");
    try {
        session_.terminate({"RTP Timeout", {}, std::nullopt, 408, "ICE Connection Failed"});
    } catch (const std::exception& error) {
        session_.logAsyncFailure("ICE restart", error.what());
    }
}

}  // namespace ortane
