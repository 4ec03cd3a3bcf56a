/*
 * Sends one in-dialog request and turns what the RequestSender reports into events for the owner.
 * send() hands over a private set of handlers: time-outs, transport errors and authenticated
 * re-sends are emitted afresh to the owner, while responses go through translate(). For an offer,
 * watchPendingOffer() then follows the client transaction to set and clear the dialog's flag. The
 * dialog is held weakly, so a response that arrives after it is gone is still reported.
 */
#include "ortane/dialog/dialog_request_sender.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/dialog/dialog.h"
#include "ortane/dialog/dialog_ua.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/ua_context.h"
#include "ortane/transaction/client_transaction.h"
#include "ortane/transaction/request_sender.h"

namespace ortane {

namespace {

// The body's presence counts, not its length: an UPDATE with an empty body is an offer, one
// without a body is not.
bool isOffer(const OutgoingRequest& request) {
    return request.method() == SipMethod::INVITE ||
           (request.method() == SipMethod::UPDATE && request.body.has_value());
}

// A missing state equals none of the three and so counts as unfinished.
bool isFinished(std::optional<TransactionState> state) {
    return state == TransactionState::ACCEPTED || state == TransactionState::COMPLETED ||
           state == TransactionState::TERMINATED;
}

}  // namespace

std::shared_ptr<DialogRequestSender> DialogRequestSender::create(
    Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> eventHandlers) {
    // The constructor is private, which rules out make_shared; send() needs a shared_ptr owner for
    // shared_from_this().
    return std::shared_ptr<DialogRequestSender>(
        new DialogRequestSender(dialog, std::move(request), std::move(eventHandlers)));
}

DialogRequestSender::DialogRequestSender(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                                         std::shared_ptr<EventManager> eventHandlers)
    : ua_(dialog.ua()),
      dialog_(dialog.weakHandle()),
      request_(std::move(request)),
      eventHandlers_(std::move(eventHandlers)) {}

void DialogRequestSender::send() {
    // The private handlers keep this sender alive as long as the request sender's transactions.
    auto self = shared_from_this();
    auto handlers = std::make_shared<EventManager>(ua_.context().logger());
    handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) {
        self->eventHandlers_->emit(EventOnRequestTimeout{});
    });
    handlers->on<EventOnTransportError>([self](const EventOnTransportError&) {
        self->eventHandlers_->emit(EventOnTransportError{});
    });
    handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& event) {
        EventOnAuthenticated passed;
        passed.request = event.request;
        self->eventHandlers_->emit(passed);
    });
    handlers->on<EventOnReceiveResponse>(
        [self](const EventOnReceiveResponse& event) { self->translate(event); });

    auto sender = RequestSender::create(ua_, request_, std::move(handlers));
    sender->send();
    if (isOffer(*request_)) {
        watchPendingOffer(sender);
    }
}

void DialogRequestSender::watchPendingOffer(const std::shared_ptr<RequestSender>& sender) {
    auto first = sender->clientTransaction();
    auto self = dialog_.lock();
    // A transaction that has already terminated gets no flag, because no further state change
    // could be counted on to clear it.
    if (!first || !self || first->state() == TransactionState::TERMINATED) {
        return;
    }
    (*self)->uac_pending_reply = true;
    // The sender, not the first transaction, is asked: after a challenge its current transaction
    // is the re-sent one.
    std::weak_ptr<RequestSender> weakSender = sender;
    std::weak_ptr<Dialog*> weakDialog = dialog_;
    // Shared by all copies of the callback. Once the first offer is settled, later state changes
    // of its transaction must not clear a flag that a newer offer has set.
    auto done = std::make_shared<bool>(false);
    first->on<EventStateChanged>([weakSender, weakDialog, done](const EventStateChanged&) {
        if (*done) {
            return;
        }
        auto current = weakSender.lock();
        auto transaction = current ? current->clientTransaction() : nullptr;
        // A sender or transaction that no longer exists counts as finished, so the flag is
        // cleared.
        if (transaction && !isFinished(transaction->state())) {
            return;
        }
        *done = true;
        if (auto dialog = weakDialog.lock()) {
            (*dialog)->uac_pending_reply = false;
        }
    });
}

void DialogRequestSender::translate(const EventOnReceiveResponse& event) const {
    const int status = event.response ? event.response->status_code.value_or(0) : 0;
    // Tested first, since 408 and 481 would also match the last branch. So 481 gives a dialog
    // error, 202 a success and 302 an error, while 180, or 0 for a missing response or status,
    // emits nothing.
    if (status == 408 || status == 481) {
        eventHandlers_->emit(EventOnDialogError{});
    } else if (status >= 200 && status < 300) {
        EventOnSuccessResponse success;
        success.response = event.response;
        eventHandlers_->emit(success);
    } else if (status >= 300) {
        EventOnErrorResponse error;
        error.response = event.response;
        eventHandlers_->emit(error);
    }
}

}  // namespace ortane
