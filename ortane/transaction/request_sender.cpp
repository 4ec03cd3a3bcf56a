/*
 * Sends a request through a client transaction and answers digest challenges on the way, so that
 * its owner need not handle them. send() creates the transaction and wires its events back here:
 * responses go to receiveResponse(), the others straight to the owner's handlers. For a 401 or 407
 * that can be answered, answerChallenge() replaces request_ with a copy that carries credentials
 * and calls send() again, which makes a new transaction. Other responses are passed on, a bad
 * challenge with a note of what was wrong.
 */
#include "ortane/transaction/request_sender.h"

#include <utility>

#include "ortane/auth/digest_authentication.h"
#include "ortane/auth/digest_challenge.h"
#include "ortane/auth/digest_credential_cache.h"
#include "ortane/base/logger.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/ua_context.h"
#include "ortane/transaction/ack_client_transaction.h"
#include "ortane/transaction/invite_client_transaction.h"
#include "ortane/transaction/non_invite_client_transaction.h"
#include "ortane/transaction/request_sender_ua.h"

namespace ortane {

namespace {

struct ChallengeHeaders {
    std::string_view challenge;
    std::string_view credentials;
};

// Called only for 401 and 407, so whatever is not 401 is a proxy challenge. The views point at
// string literals and stay valid.
ChallengeHeaders challengeHeadersFor(int status) {
    if (status == 401) {
        return {"www-authenticate", "authorization"};
    }
    return {"proxy-authenticate", "proxy-authorization"};
}

}  // namespace

std::shared_ptr<RequestSender> RequestSender::create(RequestSenderUa& ua,
                                                     std::shared_ptr<OutgoingRequest> request,
                                                     std::shared_ptr<EventManager> eventHandlers) {
    return std::shared_ptr<RequestSender>(
        new RequestSender(ua, std::move(request), std::move(eventHandlers)));
}

// Neither pointer may be null. method_ is read from `request` before request_ takes it over, which
// relies on method_ being declared first in the class.
RequestSender::RequestSender(RequestSenderUa& ua, std::shared_ptr<OutgoingRequest> request,
                             std::shared_ptr<EventManager> eventHandlers)
    : ua_(ua),
      eventHandlers_(std::move(eventHandlers)),
      method_(request->method()),
      request_(std::move(request)) {
    // This event fires during construction, so the owner must have its handlers registered before
    // calling create().
    if (ua_.isUserClosed()) {
        eventHandlers_->emit(EventOnTransportError{});
    }
}

RequestSender::~RequestSender() = default;

void RequestSender::send() {
    // The transaction's handlers hold the sender, so it lives as long as the transaction.
    auto self = shared_from_this();
    auto handlers = std::make_shared<EventManager>(ua_.context().logger());
    handlers->on<EventOnReceiveResponse>(
        [self](const EventOnReceiveResponse& event) { self->receiveResponse(event); });
    handlers->on<EventOnAuthenticated>(
        [self](const EventOnAuthenticated& event) { self->eventHandlers_->emit(event); });
    handlers->on<EventOnTransportError>(
        [self](const EventOnTransportError& event) { self->eventHandlers_->emit(event); });
    handlers->on<EventOnRequestTimeout>(
        [self](const EventOnRequestTimeout& event) { self->eventHandlers_->emit(event); });

    SocketTransport& transport = ua_.socketTransport();
    std::shared_ptr<ClientTransaction> transaction;
    switch (method_) {
        case SipMethod::INVITE:
            transaction = InviteClientTransaction::create(ua_, transport, request_, handlers);
            break;
        case SipMethod::ACK:
            transaction = AckClientTransaction::create(ua_, transport, request_, handlers);
            break;
        default:
            transaction = NonInviteClientTransaction::create(ua_, transport, request_, handlers);
            break;
    }
    // Stored before send(), because a refused send reports its error from within that call.
    clientTransaction_ = transaction;
    transaction->send();
}

void RequestSender::receiveResponse(const EventOnReceiveResponse& event) {
    // A missing response or status counts as 0 and is passed on like any status that is not a
    // challenge.
    const int status = event.response ? event.response->status_code.value_or(0) : 0;
    const Credentials account = ua_.accountCredentials();
    // Without a password or an HA1 there is nothing to answer a challenge with, so the owner gets
    // the 401 or 407 itself.
    if ((status != 401 && status != 407) || (!account.password && !account.ha1)) {
        passOn(event);
        return;
    }
    if (answerChallenge(*event.response)) {
        return;
    }
    if (malformedChallenge_) {
        // The event is const, so the note is added to a copy.
        EventOnReceiveResponse flagged = event;
        flagged.malformed_challenge = malformedChallenge_;
        passOn(flagged);
        return;
    }
    passOn(event);
}

bool RequestSender::answerChallenge(const IncomingResponse& response) {
    const int status = response.status_code.value_or(0);
    const ChallengeHeaders headers = challengeHeadersFor(status);
    // Reading a header caches its parsed value in the message; the message stays as received.
    auto& message = const_cast<IncomingResponse&>(response);
    const std::optional<Challenge> challenge =
        chooseChallenge(readChallenges(message, headers.challenge));
    // Cleared for each challenge, so that a note from an earlier round is not attached to this
    // response.
    malformedChallenge_.reset();
    if (!challenge) {
        ua_.context().logger().d(std::to_string(status) +
                                 " with wrong or missing challenge, cannot authenticate");
        malformedChallenge_ = "wrong or missing challenge";
        return false;
    }
    // The first challenge is answered. A later one is answered only if it is marked stale and
    // staled_ is not yet set, so at most two answers are sent. For example, a 401, an answer and
    // then a 401 without stale ends here, and the owner sees the second 401.
    if (challenged_ && (staled_ || challenge->stale != true)) {
        return false;
    }
    // Credentials are looked up for the first challenge only; a second round uses the same object
    // again.
    if (!auth_) {
        const Credentials credentials =
            ua_.credentialCache().credentialsFor(ua_.accountCredentials(), *challenge);
        auth_ = std::make_unique<DigestAuthentication>(credentials, ua_.context().random(),
                                                       ua_.context().logger());
    }
    if (!auth_->authenticate(request_->method(), *challenge, request_->ruri(),
                             request_->body.value_or(""))) {
        // This may be empty, in which case receiveResponse() passes the response on without a
        // note.
        malformedChallenge_ = auth_->malformedChallenge();
        return false;
    }
    challenged_ = true;
    // Later challenges of this realm are answered from the cache; the password stays, so that a
    // challenge of another realm can still be answered.
    ua_.credentialCache().remember(*auth_);
    ua_.registerSecret(auth_->ha1());
    if (challenge->stale) {
        staled_ = true;
    }

    // The earlier transaction shares the old request and may still build an ACK from its CSeq and
    // Via, so the changes go into a clone.
    std::shared_ptr<OutgoingRequest> resent = request_->clone();
    resent->cseq += 1;
    // The field and the header must agree: after 7 INVITE both say 8, and a later ACK or CANCEL
    // takes its number from the field.
    resent->setHeader("cseq", std::to_string(resent->cseq) + " " +
                                  std::string(SipMethodHelper::getName(method_)));
    resent->setHeader(headers.credentials, auth_->toString());
    // send() reads request_, so the swap has to come before it. The owner learns of the new
    // request before it goes out.
    request_ = resent;

    EventOnAuthenticated authenticated;
    authenticated.request = resent;
    eventHandlers_->emit(authenticated);
    send();
    return true;
}

void RequestSender::passOn(const EventOnReceiveResponse& event) const {
    eventHandlers_->emit(event);
}

}  // namespace ortane
