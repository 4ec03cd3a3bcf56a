/*
 * Sends the replies to an INVITE and tracks how far it has been answered. receiveResponse() sorts
 * a response by status code into a provisional, success or failure path, and the state decides
 * whether that path may still send. A refused send on these paths leads to onTransportError(),
 * which stops the timers and destroys the transaction. The caller's callbacks, used for final
 * responses only, run after the state has settled.
 */
#include "ortane/transaction/invite_server_transaction.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/message/incoming_message.h"

namespace ortane {

namespace {

void call(const ServerTransaction::Callback& callback) {
    if (callback) {
        callback();
    }
}

}  // namespace

std::shared_ptr<InviteServerTransaction> InviteServerTransaction::create(
    TransactionUa& ua, SocketTransport& transport, std::shared_ptr<IncomingRequest> request) {
    std::shared_ptr<InviteServerTransaction> transaction(
        new InviteServerTransaction(ua, transport, std::move(request)));
    // PROCEEDING must be set before the 100 is sent, as receiveResponse() accepts a 1xx in no
    // other state.
    transaction->setStateQuietly(TransactionState::PROCEEDING);
    transaction->attach();
    transaction->incomingRequest()->reply(100);
    return transaction;
}

void InviteServerTransaction::receiveResponse(int status_code,
                                              std::shared_ptr<IncomingMessage> response,
                                              Callback on_success, Callback on_failure) {
    if (!response) {
        return;
    }
    // Keeps the object alive to the end of the call, even if destroy() or a callback drops the
    // other references.
    auto self = shared_from_this();
    if (status_code >= 100 && status_code <= 199) {
        if (isIn(TransactionState::PROCEEDING)) {
            sendProvisional(status_code, std::move(response));
        }
    } else if (status_code >= 200 && status_code <= 299) {
        sendSuccess(std::move(response), on_success, on_failure);
    } else if (status_code >= 300 && status_code <= 699) {
        if (isIn(TransactionState::PROCEEDING)) {
            sendFailure(*response, on_success, on_failure);
        }
    }
}

void InviteServerTransaction::sendProvisional(int statusCode,
                                              std::shared_ptr<IncomingMessage> response) {
    // Sent first, because `response` is given away to recordResponse() on the next line.
    const bool sent = sendText(response->data);
    recordResponse(std::move(response));
    if (!sent) {
        onTransportError();
        return;
    }
    // A plain 100 is not repeated; a 180 or 183 starts the interval.
    if (statusCode > 100) {
        startProvisionalResend();
    }
}

void InviteServerTransaction::sendSuccess(std::shared_ptr<IncomingMessage> response,
                                          const Callback& onSuccess, const Callback& onFailure) {
    // Only the first 2xx changes the state and starts L. Another one given while ACCEPTED skips
    // this block and is just sent.
    if (isIn(TransactionState::PROCEEDING)) {
        setState(TransactionState::ACCEPTED);
        recordResponse(response);
        startTimer(L_, 'L', kTimerL, &InviteServerTransaction::timerL);
        stopProvisionalResend();
    }
    if (!isIn(TransactionState::ACCEPTED)) {
        return;
    }
    if (sendText(response->data)) {
        call(onSuccess);
        return;
    }
    onTransportError();
    call(onFailure);
}

void InviteServerTransaction::sendFailure(const IncomingMessage& response,
                                          const Callback& onSuccess, const Callback& onFailure) {
    stopProvisionalResend();
    // COMPLETED is entered only once the send has succeeded, so H does not wait for the ACK of a
    // response that never went out.
    if (sendText(response.data)) {
        setState(TransactionState::COMPLETED);
        startTimer(H_, 'H', kTimerH, &InviteServerTransaction::timerH);
        call(onSuccess);
        return;
    }
    onTransportError();
    call(onFailure);
}

void InviteServerTransaction::resend_provisional() {
    if (!sendLastResponse()) {
        onTransportError();
    }
}

void InviteServerTransaction::confirm() {
    setStateQuietly(TransactionState::CONFIRMED);
    startTimer(I_, 'I', kTimerI, &InviteServerTransaction::timerI);
}

void InviteServerTransaction::onTransportError() {
    // Nothing is torn down when markTransportError() returns false.
    if (!markTransportError()) {
        return;
    }
    auto self = shared_from_this();
    logger().d("transport error occurred, deleting transaction " + id());
    stopProvisionalResend();
    stopTimer(L_);
    stopTimer(H_);
    stopTimer(I_);
    setState(TransactionState::TERMINATED);
    destroy();
}

void InviteServerTransaction::startProvisionalResend() {
    // A 183 after a 180 keeps the running interval, and the next tick sends whichever response was
    // recorded last.
    if (resendProvisionalTimer_ != kNoTimer) {
        return;
    }
    // The interval's callback holds the transaction, so the interval has to be cleared whenever
    // PROCEEDING is left.
    auto self = std::static_pointer_cast<InviteServerTransaction>(shared_from_this());
    resendProvisionalTimer_ = setInterval(
        loop(), [self] { self->resend_provisional(); }, kProvisionalResendInterval);
}

void InviteServerTransaction::stopProvisionalResend() {
    clearInterval(loop(), resendProvisionalTimer_);
    resendProvisionalTimer_ = kNoTimer;
}

void InviteServerTransaction::timerH() {
    // confirm() leaves H running, so this can also fire after an ACK; the message is limited to
    // the case where none came. timerI() only changes the state, while destroy() is called here.
    if (isIn(TransactionState::COMPLETED)) {
        logger().d("ACK not received, dialog will be terminated");
    }
    setState(TransactionState::TERMINATED);
    destroy();
}

void InviteServerTransaction::timerI() {
    setState(TransactionState::TERMINATED);
}

void InviteServerTransaction::timerL() {
    if (!isIn(TransactionState::ACCEPTED)) {
        return;
    }
    setState(TransactionState::TERMINATED);
    destroy();
}

}  // namespace ortane
