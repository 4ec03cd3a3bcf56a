#pragma once

#include <memory>

#include "ortane/base/constants.h"

namespace ortane {

class ClientTransaction;
class DigestAuthentication;
class EventManager;
class IncomingResponse;
class OutgoingRequest;
class RequestSenderUa;
struct EventOnReceiveResponse;

// Puts one request of the user agent on the wire through the client transaction its method
// needs, passes every response, time-out and transport failure to the request's owner, and
// answers a 401 or 407 challenge with digest credentials by sending the request again.
//
// The owner need not keep the sender: the transaction it sends through holds it, so it lives as
// long as its latest transaction.
class RequestSender : public std::enable_shared_from_this<RequestSender> {
public:
    // When the user agent was stopped by its user, `eventHandlers` gets EventOnTransportError at
    // once (a later send still sends).
    static std::shared_ptr<RequestSender> create(RequestSenderUa& ua,
                                                 std::shared_ptr<OutgoingRequest> request,
                                                 std::shared_ptr<EventManager> eventHandlers);
    ~RequestSender();

    RequestSender(const RequestSender&) = delete;
    RequestSender& operator=(const RequestSender&) = delete;

    // Sends the current request through a new client transaction.
    void send();

    // The transaction of the latest send; null before the first send and once it has ended.
    std::shared_ptr<ClientTransaction> clientTransaction() const {
        return clientTransaction_.lock();
    }
    // The request as last sent: replaced by a modified copy at each authenticated re-send.
    const std::shared_ptr<OutgoingRequest>& request() const { return request_; }

private:
    RequestSender(RequestSenderUa& ua, std::shared_ptr<OutgoingRequest> request,
                  std::shared_ptr<EventManager> eventHandlers);

    void receiveResponse(const EventOnReceiveResponse& event);
    // True when the challenge was answered and the request sent again.
    // False when the response goes on unanswered; `malformedChallenge_` then says whether the
    // challenge itself was at fault.
    bool answerChallenge(const IncomingResponse& response);
    void passOn(const EventOnReceiveResponse& event) const;

    RequestSenderUa& ua_;
    std::shared_ptr<EventManager> eventHandlers_;
    SipMethod method_;
    std::shared_ptr<OutgoingRequest> request_;
    std::unique_ptr<DigestAuthentication> auth_;
    bool challenged_ = false;
    std::optional<std::string> malformedChallenge_;
    bool staled_ = false;
    std::weak_ptr<ClientTransaction> clientTransaction_;
};

}  // namespace ortane
