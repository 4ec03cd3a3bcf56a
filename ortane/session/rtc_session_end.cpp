// The end of a call session as its state calls for: CANCEL, a rejecting reply or BYE (held back
// until the ACK of our 2xx), and the failures of in-dialog requests that end the call.
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/server_transaction.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/transaction/transaction_base.h"

namespace ortane {

void RTCSession::terminate(const TerminateOptions& options) {
    logger_.d("terminate()");
    if (isTerminated()) {
        throw InvalidStateError("Invalid status: terminated");
    }
    // The state tells what the peer has seen so far, and that decides the message. In the canceled
    // state nothing is done: cancel() is already on its way to failed(), which moves the session
    // on to terminated.
    switch (state_) {
        case RtcSessionState::none:
        case RtcSessionState::inviteSent:
        case RtcSessionState::provisionalResponse:
            cancel(options);
            break;
        case RtcSessionState::waitingForAnswer:
        case RtcSessionState::answered:
            reject(options);
            break;
        case RtcSessionState::waitingForAck:
        case RtcSessionState::confirmed:
            // state_ does not change until ended() runs on the next turn, so without this flag a
            // second terminate() in between would send a second BYE.
            if (endingWithBye_) {
                // The BYE has left; the end follows on the next turn.
                logger_.d("session is already terminating");
                break;
            }
            endWithBye(options);
            break;
        case RtcSessionState::inviteReceived:
        case RtcSessionState::canceled:
        case RtcSessionState::terminated:
            break;
    }
}

void RTCSession::cancel(const TerminateOptions& options) {
    logger_.d("canceling session");
    // Checked before anything changes, so a bad code leaves the call as it was and terminate() can
    // be called again.
    if (options.status_code && (*options.status_code < 200 || *options.status_code > 699)) {
        throw TypeError("Invalid status_code: " + std::to_string(*options.status_code));
    }
    std::optional<std::string> reason;
    // Code 486 with the phrase "Busy" gives SIP ;cause=486 ;text="Busy". Without a phrase the
    // standard one for the code is used, or an empty text if there is none.
    if (options.status_code) {
        reason = "SIP ;cause=" + std::to_string(*options.status_code) + " ;text=\"" +
                 options.reason_phrase.value_or(
                     std::string(reasonPhrase(*options.status_code).value_or(""))) +
                 "\"";
    }
    // Remembered in every case: a 2xx that crosses the CANCEL is still acknowledged and ended.
    isCanceled_ = true;
    cancelReason_ = reason;
    // RFC 3261 section 9.1 forbids a CANCEL before a provisional response has arrived. In the
    // earlier states only the flag and the reason are kept.
    if (state_ == RtcSessionState::provisionalResponse) {
        sendCancel();
    }
    state_ = RtcSessionState::canceled;
    // Without a status code the failure is reported with 100. close() then replaces the canceled
    // state with terminated.
    failed(Originator::local, nullptr, options.status_code.value_or(100), "Canceled",
           reason.value_or("Canceled by local"));
}

void RTCSession::sendCancel() {
    // cancelSent_ is set only when a CANCEL really goes out, so a call that comes before the
    // INVITE has a transaction does not use up the one attempt.
    if (cancelSent_ || !outgoingInvite_ || !outgoingInvite_->transaction()) {
        return;
    }
    cancelSent_ = true;
    outgoingInvite_->cancel(cancelReason_);
}

void RTCSession::reject(const TerminateOptions& options) {
    logger_.d("rejecting session");
    const int statusCode = options.status_code.value_or(480);
    // A rejection has to be a final reply other than 2xx, hence the lower limit of 300, where
    // cancel() and endWithBye() accept codes from 200.
    if (statusCode < 300 || statusCode > 699) {
        throw InvalidStateError("Invalid status: Invalid status_code: " +
                                std::to_string(statusCode));
    }
    ReplyOptions reply;
    reply.reason_phrase = options.reason_phrase;
    reply.extra_headers = options.extraHeaders;
    reply.body = options.body;
    // The peer gets its reply before failed() tears the session down.
    incomingInvite_->reply(statusCode, std::move(reply));
    failed(Originator::local, nullptr, statusCode, "Rejected", options.reason_phrase);
}

void RTCSession::endWithBye(const TerminateOptions& options) {
    logger_.d("terminating session");
    std::optional<std::string> reasonText = options.reason_phrase;
    if (!reasonText && options.status_code) {
        if (auto phrase = reasonPhrase(*options.status_code)) {
            reasonText = std::string(*phrase);
        }
    }
    if (options.status_code && (*options.status_code < 200 || *options.status_code > 699)) {
        throw InvalidStateError("Invalid status: Invalid status_code: " +
                                std::to_string(*options.status_code));
    }
    // Set after the range check, so a refused code does not block a later terminate(), and before
    // the BYE is sent, so a terminate() called during sending stops at the early break.
    endingWithBye_ = true;
    std::vector<std::string> headers = options.extraHeaders;
    // Code 500 with the text "Connection Error" adds the header Reason: SIP ;cause=500;
    // text="Connection Error". Without a code no Reason header is added.
    if (options.status_code) {
        headers.push_back("Reason: SIP ;cause=" + std::to_string(*options.status_code) +
                          "; text=\"" + reasonText.value_or("") + "\"");
    }

    // Only the called side waits, and only while its 2xx lacks an ACK and the INVITE transaction
    // is still running. In the other cases the BYE leaves at once. The end is reported on the next
    // turn either way, even if the BYE is still held back.
    if (state_ == RtcSessionState::waitingForAck && direction() == Direction::incoming &&
        !rtc_session_internal::transactionTerminated(incomingInvite_)) {
        deferByeUntilAck(std::move(headers), options.body);
        afterCallStat([this, cause = ErrorCause{options.status_code, options.cause, reasonText}] {
            ended(Originator::local, nullptr, cause);
        });
        return;
    }

    DialogRequestOptions bye;
    bye.extraHeaders = std::move(headers);
    bye.body = options.body;
    sendRequest(SipMethod::BYE, std::move(bye));
    // Where the options name no code or text, the reported cause is filled in with 200 and
    // "Terminated by local".
    afterCallStat([this, cause = ErrorCause{options.status_code.value_or(200), options.cause,
                                            reasonText.value_or("Terminated by local")}] {
        ended(Originator::local, nullptr, cause);
    });
}

void RTCSession::deferByeUntilAck(std::vector<std::string> extraHeaders,
                                  std::optional<std::string> body) {
    // RFC 3261 section 15.1.2: the BYE may not leave before the ACK of our 2xx, or before the
    // INVITE transaction has given up waiting for it.
    deferredBye_ = DeferredBye{std::move(extraHeaders), std::move(body)};
    auto transaction =
        std::dynamic_pointer_cast<TransactionBase>(incomingInvite_->server_transaction());
    if (!transaction) {
        return;
    }
    // The listener is stored in the transaction itself, so an owning pointer in it would keep the
    // transaction alive through its own listener.
    std::weak_ptr<TransactionBase> weakTransaction = transaction;
    // The listener keeps the ended session until its BYE has left.
    transaction->on<EventStateChanged>(
        [self = shared_from_this(), weakTransaction](const EventStateChanged&) {
            auto watched = weakTransaction.lock();
            // Other state changes are passed over. TERMINATED covers both an ACK that arrived and
            // a wait that ran out.
            if (watched && watched->state() == TransactionState::TERMINATED && self->uaAlive()) {
                self->sendDeferredBye();
            }
        });
}

void RTCSession::sendDeferredBye() {
    // May be called repeatedly: once sent is set, further calls do nothing.
    if (!deferredBye_ || deferredBye_->sent || !dialog_) {
        return;
    }
    deferredBye_->sent = true;
    DialogRequestOptions bye;
    bye.extraHeaders = deferredBye_->extraHeaders;
    bye.body = deferredBye_->body;
    dialog_->sendRequest(SipMethod::BYE, std::move(bye));
    // If finishClose() ran earlier, it left this dialog alone for the BYE, so it has to be
    // terminated here.
    dialog_->terminate();
}

void RTCSession::onDialogError() {
    logger_.e("onDialogError()");
    // terminate() throws on an ended session, and a request can still fail after the end. The
    // codes used by these three handlers, 500 and 408, lie within the ranges that cancel(),
    // reject() and endWithBye() accept.
    if (!isTerminated()) {
        terminate({"Dialog Error", {}, std::nullopt, 500, "Dialog Error"});
    }
}

void RTCSession::onTransportError() {
    logger_.e("onTransportError()");
    if (!isTerminated()) {
        terminate({"Connection Error", {}, std::nullopt, 500, "Connection Error"});
    }
}

void RTCSession::onRequestTimeout() {
    logger_.e("onRequestTimeout()");
    if (!isTerminated()) {
        terminate({"Request Timeout", {}, std::nullopt, 408, "Request Timeout"});
    }
}

}  // namespace ortane
