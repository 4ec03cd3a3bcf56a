#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/transaction/transaction_bag.h"
#include "ortane/transaction/transaction_base.h"
#include "ortane/transaction/transaction_ua.h"
#include "support/fake_ua.h"

namespace ortane::testing {

// The user agent as transactions see it: a real bag, and a record of what reached it.
class FakeTransactionUa final : public TransactionUa {
public:
    UaContext& context() override { return messages; }
    EventLoop& loop() override { return messages.loop; }

    void newTransaction(std::shared_ptr<TransactionBase> transaction) override {
        created.push_back(transaction->id());
        bag.addTransaction(std::move(transaction));
    }
    void destroyTransaction(TransactionBase& transaction) override {
        destroyed.push_back(transaction.id());
        bag.removeTransaction(transaction);
    }

    // What the user agent does when the transport goes away.
    void loseTransport() {
        for (auto& transaction : bag.removeAll()) {
            transaction->onTransportError();
        }
    }

    SocketTransport& transport() { return messages.transport; }
    void advance(std::int64_t ms) { messages.loop.advance(std::chrono::milliseconds(ms)); }
    std::vector<std::string>& sent() { return messages.socket->sent; }
    // The first line of every text sent, e.g. "SIP/2.0 180 Ringing" or "ACK sip:... SIP/2.0".
    std::vector<std::string> sentFirstLines() {
        std::vector<std::string> lines;
        for (const auto& text : sent()) {
            lines.push_back(text.substr(0, text.find("\r\n")));
        }
        return lines;
    }

    FakeUa messages;  // before the bag, so the bag lets go of its transactions first
    TransactionBag bag;
    std::vector<std::string> created;
    std::vector<std::string> destroyed;
};

// Records, as short words, the events a transaction emits and those that reach its handlers:
// "state" for EventStateChanged, "response 180", "timeout", "transport error".
class EventRecorder {
public:
    explicit EventRecorder(Logger& logger) : handlers(std::make_shared<EventManager>(logger)) {
        handlers->on<EventOnReceiveResponse>([this](const EventOnReceiveResponse& event) {
            events.push_back("response " + std::to_string(event.response->status_code.value_or(0)));
        });
        handlers->on<EventOnRequestTimeout>(
            [this](const EventOnRequestTimeout&) { events.push_back("timeout"); });
        handlers->on<EventOnTransportError>(
            [this](const EventOnTransportError&) { events.push_back("transport error"); });
    }

    // Follows the transaction's own state changes, as "state TERMINATED".
    void watch(TransactionBase& transaction) {
        transaction.on<EventStateChanged>([this, &transaction](const EventStateChanged&) {
            std::string name(toString(*transaction.state()));
            events.push_back("state " + name.substr(name.find('.') + 1));
        });
    }

    std::shared_ptr<EventManager> handlers;
    std::vector<std::string> events;
};

inline std::shared_ptr<IncomingResponse> makeResponse(Logger& logger, int statusCode,
                                                      std::string toTag = "peer7") {
    auto response = std::make_shared<IncomingResponse>(logger);
    response->status_code = statusCode;
    response->setHeader("To", "<sip:bob@example.com>;tag=" + toTag);
    response->to_tag = toTag;
    return response;
}

// A received request as the parser would leave it, arrived on the fake user agent's transport.
inline std::shared_ptr<IncomingRequest> makeRequest(FakeTransactionUa& ua, SipMethod method,
                                                    const std::string& branch) {
    auto request = std::make_shared<IncomingRequest>(ua.messages);
    request->method = method;
    request->method_name = std::string(SipMethodHelper::getName(method));
    request->via_branch = branch;
    request->addHeader("Via", "SIP/2.0/WSS client.invalid;branch=" + branch);
    request->setHeader("From", "<sip:bob@example.com>;tag=bobtag");
    request->from_tag = "bobtag";
    request->setHeader("To", "<sip:alice@example.com>");
    request->call_id = "call-1";
    request->cseq = 1;
    request->transport = &ua.messages.transport;
    return request;
}

}  // namespace ortane::testing
