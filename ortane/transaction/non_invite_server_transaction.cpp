/*
 * Answers a non-INVITE request with an optional 100 and one final response. Each accepted response
 * is recorded first and then sent from that record, the same one a retransmitted request is
 * answered from. A refused send ends the transaction through onTransportError().
 */
#include "ortane/transaction/non_invite_server_transaction.h"

#include <utility>

#include "ortane/base/logger.h"

namespace ortane {

std::shared_ptr<NonInviteServerTransaction> NonInviteServerTransaction::create(
    TransactionUa& ua, SocketTransport& transport, std::shared_ptr<IncomingRequest> request) {
    std::shared_ptr<NonInviteServerTransaction> transaction(
        new NonInviteServerTransaction(ua, transport, std::move(request)));
    // TRYING is in place before attach() makes the transaction reachable for others.
    transaction->setStateQuietly(TransactionState::TRYING);
    transaction->attach();
    return transaction;
}

void NonInviteServerTransaction::receiveResponse(int status_code,
                                                 std::shared_ptr<IncomingMessage> response,
                                                 Callback on_success, Callback on_failure) {
    if (!response) {
        return;
    }
    auto self = shared_from_this();
    const bool trying = isIn(TransactionState::TRYING);
    const bool proceeding = isIn(TransactionState::PROCEEDING);

    if (status_code == 100 && trying) {
        setState(TransactionState::PROCEEDING);
        recordResponse(std::move(response));
        if (!sendLastResponse()) {
            onTransportError();
        }
    } else if (status_code == 100 && proceeding) {
        recordResponse(std::move(response));
        // Unlike the first 100, a repeated one leaves the state alone and only replaces the
        // recorded response.
        sendAndReport(on_success, on_failure);
    } else if (status_code >= 200 && status_code <= 699 && (trying || proceeding)) {
        // Only one final response is accepted: a 200 sets COMPLETED, so a later 500 matches no
        // branch and is dropped. A 180 is dropped in every state.
        setState(TransactionState::COMPLETED);
        recordResponse(std::move(response));
        startTimer(J_, 'J', kTimerJ, &NonInviteServerTransaction::timerJ);
        sendAndReport(on_success, on_failure);
    }
}

void NonInviteServerTransaction::sendAndReport(const Callback& onSuccess,
                                               const Callback& onFailure) {
    if (sendLastResponse()) {
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    // The transaction is ended before the caller hears of the failure.
    onTransportError();
    if (onFailure) {
        onFailure();
    }
}

void NonInviteServerTransaction::onTransportError() {
    // When markTransportError() returns false, the timer, state and registration are left as they
    // are.
    if (!markTransportError()) {
        return;
    }
    auto self = shared_from_this();
    logger().d("transport error occurred, deleting transaction " + id());
    stopTimer(J_);
    setState(TransactionState::TERMINATED);
    destroy();
}

void NonInviteServerTransaction::timerJ() {
    // No state check is needed: J starts only on entering COMPLETED, and onTransportError() stops
    // it.
    setState(TransactionState::TERMINATED);
    destroy();
}

}  // namespace ortane
