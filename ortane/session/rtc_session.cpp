/*
 * Announces a call's events, keeps its dialogs and timers, and tears the call down along one
 * common path. Placing, answering, re-offering, tones and transfers are passed on to helper
 * objects that were built with a reference to the session and work on its state. Both failed() and
 * ended() run close(), which marks the session terminated and leaves the rest to finishClose(), at
 * once or after the peer connection has closed. The terminated state keeps a second end from being
 * reported, and work put off to the event loop checks that the user agent still exists before
 * using it.
 */
#include "ortane/session/rtc_session.h"

#include <exception>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/timers.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/server_transaction.h"
#include "ortane/session/ice_watchdog.h"
#include "ortane/session/in_dialog_features.h"
#include "ortane/session/incoming_invite.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/outgoing_invite.h"
#include "ortane/session/peer_offers.h"
#include "ortane/session/reoffers.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/transaction/request_sender.h"
#include "ortane/transaction/transaction_base.h"
#include "ortane/ua/ua.h"

namespace ortane {

RTCSession::RTCSession(UA& ua, MediaEngine& engine)
    : EventManager(ua.logger()),
      ua_(&ua),
      uaHandle_(ua.weakHandle()),
      engine_(engine),
      logger_(ua.logger()) {
    logger_.d("new");
    // The helpers receive a session that is still under construction. No shared_ptr owns it yet,
    // so shared_from_this() would throw if one of their constructors called it.
    sessionTimer_ =
        std::make_unique<SessionTimer>(*this, ua.configuration().session_timers_refresh_method);
    offerAnswer_ = std::make_unique<OfferAnswer>(*this);
    iceWatchdog_ = std::make_unique<IceWatchdog>(*this);
    reoffers_ = std::make_unique<Reoffers>(*this);
    peerOffers_ = std::make_unique<PeerOffers>(*this);
    outgoing_ = std::make_unique<OutgoingInvite>(*this);
    incoming_ = std::make_unique<IncomingInvite>(*this);
    features_ = std::make_unique<InDialogFeatures>(*this);
}

RTCSession::~RTCSession() {
    // The helpers still exist in the destructor body and are destroyed only after it. The user
    // agent may already be gone, which stopTimer() allows for.
    stopTimers();
}

const RFC4028Timers& RTCSession::sessionTimers() const {
    return sessionTimer_->state();
}

bool RTCSession::rtcReady() const {
    return offerAnswer_->rtcReady();
}

bool RTCSession::isAttemptingIceRestart() const {
    return iceWatchdog_->isAttemptingIceRestart();
}

bool RTCSession::iceDisconnectTimerRunning() const {
    return iceWatchdog_->disconnectTimerRunning();
}

// --- events

void RTCSession::newRTCSession() {
    logger_.d("newRTCSession()");
    // Needs a session owned by a shared_ptr, as does callEvent(); otherwise shared_from_this()
    // throws std::bad_weak_ptr.
    ua_->newRTCSession(shared_from_this());
}

void RTCSession::connecting() {
    logger_.d("session connecting");
    emit(callEvent<EventCallConnecting>());
}

void RTCSession::progress(Originator originator, std::shared_ptr<const IncomingResponse> response,
                          std::optional<int> statusCode) {
    logger_.d("session progress");
    auto event = callEvent<EventCallProgress>();
    event.originator = originator;
    event.response = std::move(response);
    event.cause.status_code = statusCode;
    emit(event);
}

void RTCSession::accepted(std::shared_ptr<const IncomingResponse> response) {
    logger_.d("session accepted");
    auto event = callEvent<EventCallAccepted>();
    event.response = std::move(response);
    emit(event);
}

void RTCSession::confirmed() {
    logger_.d("session confirmed");
    isConfirmed_ = true;
    emit(callEvent<EventCallConfirmed>());
}

void RTCSession::failed(Originator originator, std::shared_ptr<const IncomingRequest> request,
                        int statusCode, std::string cause,
                        std::optional<std::string> reasonPhrase) {
    // An end already reported wins. A failure that arrives late, such as one found after a BYE has
    // ended the call, changes nothing and emits nothing.
    if (isTerminated()) {
        logger_.d("session failed after it ended; nothing more to report");
        return;
    }
    logger_.d("session failed");
    const ErrorCause errorCause{statusCode, std::move(cause), std::move(reasonPhrase)};
    // This event goes out before close(), while the connection and the dialogs have not been torn
    // down yet. EventCallFailed follows after close() with the same cause.
    EventFailedUnderScore underScore;
    underScore.cause = errorCause;
    emit(underScore);
    close();
    // Without a peer connection, close() has already run finishClose() by now, so the dialogs may
    // be gone. With one, finishClose() is still to come on a later turn.
    auto event = callEvent<EventCallFailed>();
    event.originator = originator;
    event.cause = errorCause;
    event.request = std::move(request);
    emit(event);
}

void RTCSession::ended(Originator originator, std::shared_ptr<const IncomingRequest> request,
                       ErrorCause cause) {
    if (isTerminated()) {
        logger_.d("session ended twice; nothing more to report");
        return;
    }
    logger_.d("session ended");
    close();
    auto event = callEvent<EventCallEnded>();
    event.originator = originator;
    event.cause = std::move(cause);
    event.request = std::move(request);
    emit(event);
}

// --- the common end

void RTCSession::close() {
    logger_.d("close()");
    if (isTerminated()) {
        return;
    }
    // Set before anything else is torn down, so that callbacks run by the steps below find the
    // session terminated and a nested close() returns at once.
    state_ = RtcSessionState::terminated;
    // Nobody is left waiting for a description that can no longer come.
    offerAnswer_->failPendingDescriptions();
    if (!connection_) {
        finishClose();
        return;
    }
    // The callback owns the session, which therefore lives until the connection has closed. A
    // closing error is only logged, and the cleanup goes on regardless.
    connection_->close([self = shared_from_this()](std::optional<MediaError> error) {
        if (!self->uaAlive()) {
            return;
        }
        if (error) {
            self->logger_.e("close() | error closing the RTCPeerConnection: " + error->message);
        }
        // Released on a later turn: the engine is still inside this callback.
        self->ua_->loop().post([self] {
            self->connection_.reset();
            self->finishClose();
        });
    });
}

void RTCSession::finishClose() {
    if (!uaAlive()) {
        return;
    }
    // Only a stream the session captured itself is stopped. One supplied by the application keeps
    // running, since the application may still use it.
    if (localMediaStream_ && localMediaStreamLocallyGenerated_) {
        logger_.d("close() | closing local MediaStream");
        disposeStream(localMediaStream_);
        localMediaStream_.reset();
    }
    stopTimers();
    // An INVITE that never left keeps nothing alive any more.
    inviteSender_.reset();
    // A BYE waiting for the ACK needs its dialog. With deferredBye_ set and sent false the dialog
    // stays for sendDeferredBye(); with no deferred BYE, or one already sent, it is terminated
    // here.
    const bool byeStillToSend = deferredBye_ && !deferredBye_->sent;
    if (dialog_ && !byeStillToSend) {
        dialog_->terminate();
        dialog_.reset();
    }
    for (auto& [key, early] : earlyDialogs_) {
        early->terminate();
    }
    earlyDialogs_.clear();
    features_->close();
    ua_->destroyRTCSession(*this);
}

void RTCSession::afterCallStat(Step step) {
    // Call statistics are not collected; the end is still reported one turn later, so that what
    // the current step emits reaches the listeners first.
    ua_->loop().post([self = shared_from_this(), step = std::move(step)] {
        // The posted task owns the session while the step runs, so steps may capture a bare this,
        // as those in endWithBye() do.
        if (self->uaAlive()) {
            step();
        }
    });
}

void RTCSession::disposeStream(const std::shared_ptr<MediaStream>& stream) {
    for (const auto& track : stream->tracks()) {
        track->stop();
    }
}

// --- dialogs

bool RTCSession::createDialog(const IncomingMessage& message, DialogRole role, bool early) {
    // The local tag is the one this side chose: To when it acts as UAS, From when it acts as UAC.
    // With Call-ID "abc", From tag "f1" and To tag "t1", the key is "abct1f1" for a UAS and
    // "abcf1t1" for a UAC. Missing values count as empty strings.
    const std::string localTag =
        (role == DialogRole::UAS ? message.to_tag : message.from_tag).value_or("");
    const std::string remoteTag =
        (role == DialogRole::UAS ? message.from_tag : message.to_tag).value_or("");
    const std::string key = message.call_id.value_or("") + localTag + remoteTag;
    // The dialog only reads the message.
    auto& readable = const_cast<IncomingMessage&>(message);

    if (early) {
        // A repeated provisional response with the same tags finds its dialog here and counts as
        // success.
        if (earlyDialogs_.contains(key)) {
            return true;
        }
        try {
            // The right side of the assignment is evaluated first, so a throwing constructor
            // leaves no null entry in the map. failed() below can lead straight to finishClose(),
            // which dereferences every entry.
            earlyDialogs_[key] =
                std::make_unique<Dialog>(*this, readable, role, DialogState::early);
        } catch (const std::exception& error) {
            logger_.d(error.what());
            failed(Originator::remote, nullptr, 500, "Internal Error", "Can't create Early Dialog");
            return false;
        }
        return true;
    }

    fromTag_ = message.from_tag;
    toTag_ = message.to_tag;
    // An early dialog with the same key becomes the confirmed one instead of being built anew. Its
    // entry is erased because the move leaves a null pointer in it. Early dialogs with other keys
    // stay in the map.
    if (auto found = earlyDialogs_.find(key); found != earlyDialogs_.end()) {
        found->second->update(message, role);
        dialog_ = std::move(found->second);
        earlyDialogs_.erase(found);
        return true;
    }
    // Reached when no early dialog matches, for example when the 2xx carries a To tag that no
    // provisional response had.
    try {
        dialog_ = std::make_unique<Dialog>(*this, readable, role);
    } catch (const std::exception& error) {
        logger_.d(error.what());
        failed(Originator::remote, nullptr, 500, "Internal Error", "Can't create Confirmed Dialog");
        return false;
    }
    return true;
}

std::shared_ptr<OutgoingRequest> RTCSession::sendRequest(SipMethod method,
                                                         DialogRequestOptions options) {
    logger_.d("sendRequest()");
    // There is no confirmed dialog before createDialog() has made one, nor after finishClose() has
    // dropped it.
    if (!dialog_) {
        throw InvalidStateError("Invalid status: " + std::string(memberName(state_)));
    }
    return dialog_->sendRequest(method, std::move(options));
}

std::shared_ptr<EventManager> RTCSession::sessionRequestHandlers() {
    auto handlers = std::make_shared<EventManager>(logger_);
    // The handlers hold the session weakly, so a request still in flight does not keep it alive.
    // Once the session is gone, its failures are ignored.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    handlers->on<EventOnDialogError>([weak](const EventOnDialogError&) {
        if (auto self = weak.lock()) {
            self->onDialogError();
        }
    });
    handlers->on<EventOnTransportError>([weak](const EventOnTransportError&) {
        if (auto self = weak.lock()) {
            self->onTransportError();
        }
    });
    handlers->on<EventOnRequestTimeout>([weak](const EventOnRequestTimeout&) {
        if (auto self = weak.lock()) {
            self->onRequestTimeout();
        }
    });
    return handlers;
}

// --- placing and taking the call

void RTCSession::connect(std::string_view target, const CallOptions& options,
                         InitCallback initCallback) {
    outgoing_->connect(target, options, std::move(initCallback));
}

void RTCSession::init_incoming(const std::shared_ptr<IncomingRequest>& invite,
                               InitCallback initCallback) {
    incoming_->init_incoming(invite, std::move(initCallback));
}

void RTCSession::answer(const CallOptions& options) {
    incoming_->answer(options);
}

// --- offers inside the dialog

bool RTCSession::hold(ReofferDone done) {
    return reoffers_->hold(std::move(done));
}

bool RTCSession::unhold(ReofferDone done) {
    return reoffers_->unhold(std::move(done));
}

bool RTCSession::renegotiate(RenegotiateOptions options) {
    return reoffers_->renegotiate(std::move(options));
}

// --- tones and transfers

void RTCSession::sendDTMF(std::string_view tones, DtmfOptions& options) {
    features_->sendDTMF(tones, options);
}

std::shared_ptr<ReferSubscriber> RTCSession::refer(std::string_view target,
                                                   const ReferOptions& options) {
    return features_->refer(target, options);
}

// --- helpers

TimerId RTCSession::startTimer(std::int64_t delayMs, Step step) {
    // A pending timer does not keep the session alive. When it fires, the locked pointer holds the
    // session for the length of the step, and nothing runs if the session or the user agent is
    // gone.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    return setTimeout(
        ua_->loop(),
        [weak, step = std::move(step)] {
            if (auto self = weak.lock(); self && self->uaAlive()) {
                step();
            }
        },
        delayMs);
}

void RTCSession::stopTimer(TimerId& timer) {
    // The loop is reached through the user agent, so it is left alone once that is gone. The id is
    // reset in either case, which makes stopping twice harmless.
    if (timer != kNoTimer && uaAlive()) {
        clearTimeout(ua_->loop(), timer);
    }
    timer = kNoTimer;
}

void RTCSession::stopTimers() {
    // Called from finishClose() and again from the destructor, so these stop() methods must accept
    // that nothing is running.
    incoming_->stop();
    iceWatchdog_->stop();
    sessionTimer_->stop();
}

void RTCSession::logAsyncFailure(std::string_view operation, std::string_view error) {
    logger_.e(std::string(operation) + " failed: " + std::string(error));
}

}  // namespace ortane
