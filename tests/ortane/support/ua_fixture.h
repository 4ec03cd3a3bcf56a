#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortane/api/call.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/base/logger.h"
#include "ortane/base/secret_sink.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/parser.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_settings.h"
#include "support/fake_event_loop.h"
#include "support/fake_random_source.h"
#include "support/fake_ua.h"
#include "support/fake_websocket_client.h"

// A scripted SIP peer for tests of the user agent: a real facade and user agent on the fake loop,
// whose WebSocket is a fake connection. The test reads every message the user agent sent
// (nextSent), answers them (reply) and sends requests of its own (inject), all as SIP text.
//
//   UaFixture peer;
//   peer.connect();                              // start, open the WebSocket
//   SentMessage reg = peer.nextSent();           // the REGISTER
//   peer.reply(reg, 200, {peer.contactOf(reg)});
namespace ortane::testing {

// The peer's view of one message the user agent put on the wire.
struct SentMessage {
    std::string text;
    std::shared_ptr<IncomingMessage> parsed;

    std::string firstLine() const { return text.substr(0, text.find("\r\n")); }
    bool isRequest() const { return parsed && parsed->isRequest(); }
    // "REGISTER", or the CSeq method of a response.
    std::string method() const { return parsed ? parsed->method_name : ""; }
    int status() const { return parsed ? parsed->status_code.value_or(0) : 0; }
    std::int64_t cseq() const { return parsed ? parsed->cseq.value_or(-1) : -1; }
    std::optional<std::string> header(std::string_view name) const {
        return parsed ? parsed->getHeader(name) : std::nullopt;
    }
    std::vector<std::string> headers(std::string_view name) const {
        return parsed ? parsed->getHeaders(name) : std::vector<std::string>{};
    }
    const IncomingRequest& request() const { return static_cast<const IncomingRequest&>(*parsed); }
};

// A request of the peer. The defaults make an out-of-dialog request from bob to the account.
struct PeerRequest {
    std::string method;
    std::string ruri = "sip:alice@example.com";
    std::string from = "<sip:bob@example.com>;tag=bob-tag";
    std::string to = "<sip:alice@example.com>";
    std::string callId = "peer-call-1";
    std::int64_t cseq = 1;
    // Empty: a Via without branch, as RFC 2543 peers send it.
    std::string branch = "z9hG4bKpeer1";
    std::vector<std::string> headers;
    std::string body;

    std::string text() const {
        std::string out = method + " " + ruri + " SIP/2.0\r\n";
        out +=
            "Via: SIP/2.0/WSS peer.invalid" + (branch.empty() ? "" : ";branch=" + branch) + "\r\n";
        out += "Max-Forwards: 70\r\n";
        out += "From: " + from + "\r\n";
        out += "To: " + to + "\r\n";
        out += "Call-ID: " + callId + "\r\n";
        out += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
        for (const std::string& line : headers) {
            out += line + "\r\n";
        }
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }
};

// Keeps every secret handed to it.
class RecordingSecretSink final : public SecretSink {
public:
    void registerSecret(std::string_view secret) override { secrets.emplace_back(secret); }
    bool has(std::string_view secret) const {
        return std::ranges::find(secrets, secret) != secrets.end();
    }
    std::vector<std::string> secrets;
};

// Records what the facade tells its listeners, one short text per call:
// "transport CONNECTED", "registration REGISTERED 200 registered", "call <id> CONFIRMED".
class RecordingListener final : public SipUaHelperListener {
public:
    void callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) override;
    void transportStateChanged(const TransportState& state) override {
        events.push_back("transport " + memberName(toString(state.state)));
    }
    void registrationStateChanged(const RegistrationState& state) override {
        std::string line = "registration " + memberName(toString(state.state));
        if (state.cause) {
            line += " " + std::to_string(state.cause->status_code.value_or(-1)) + " " +
                    state.cause->cause.value_or("");
        }
        events.push_back(line);
    }
    void onNewNotify(const Notify& notify) override {
        events.push_back("notify " + notify.request->call_id.value_or(""));
    }
    void onNewReinvite(const EventReInvite&) override { events.push_back("reinvite"); }

    static std::string memberName(std::string_view text) {
        return std::string(text.substr(text.find('.') + 1));
    }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<Call>> calls;
};

class UaFixture {
public:
    UaFixture() : helper(makeLogger(), SipStackServices{loop, webSockets, random, &secrets}) {
        helper.addSipUaHelperListener(listener);
        settings.uri = "sip:alice@example.com";
        settings.webSocketUrl = "wss://sip.example.com:5065";
        settings.authorizationUser = "alice";
        settings.password = "s3cret";
        settings.realm = "example.com";
        settings.displayName = "Alice";
        settings.userAgent = "Nembra Test";
        settings.transportType = TransportType::WS;
        settings.register_ = true;
    }

    // Starts the facade with `settings`; the WebSocket is not open yet.
    void start() { helper.start(settings); }
    // Starts and opens the WebSocket: the user agent registers at once unless told not to.
    void connect() {
        start();
        open();
    }
    // Opens the newest WebSocket connection (a reconnection makes a new one).
    void open() { webSockets.last().open(); }
    void dropConnection(int code = 1006) { webSockets.last().closeFromServer(code, "gone"); }

    UA& ua() { return *helper.ua(); }
    FakeWebSocketConnection& connection() { return webSockets.last(); }

    // Messages sent since the last call, oldest first, over every connection so far.
    std::vector<SentMessage> takeSent() {
        loop.runPending();  // the WebSocket writes on a later turn of the loop
        std::vector<SentMessage> messages;
        for (std::size_t c = 0; c < webSockets.connections().size(); ++c) {
            if (readPerConnection_.size() <= c) {
                readPerConnection_.push_back(0);
            }
            const auto& sent = webSockets.connections()[c]->sent;
            for (; readPerConnection_[c] < sent.size(); ++readPerConnection_[c]) {
                messages.push_back(parse(sent[readPerConnection_[c]]));
            }
        }
        return messages;
    }
    // The oldest message not yet read; a failed expectation when there is none.
    SentMessage nextSent() {
        for (SentMessage& message : takeSent()) {
            pending_.push_back(std::move(message));
        }
        if (pending_.empty()) {
            ADD_FAILURE() << "the user agent sent nothing";
            return SentMessage{};
        }
        SentMessage first = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return first;
    }
    // Whether anything was sent that has not been read.
    bool nothingSent() {
        for (SentMessage& message : takeSent()) {
            pending_.push_back(std::move(message));
        }
        return pending_.empty();
    }

    void inject(const std::string& text) { connection().receiveText(text); }
    void inject(const PeerRequest& request) { inject(request.text()); }

    // The response text to a request the user agent sent; the To gets `toTag` unless it has one.
    static std::string responseText(const SentMessage& request, int status,
                                    const std::vector<std::string>& headers = {},
                                    const std::string& body = {},
                                    const std::string& toTag = "peer-tag") {
        std::string out = "SIP/2.0 " + std::to_string(status) + " " +
                          std::string(reasonPhrase(status).value_or("Whatever")) + "\r\n";
        for (const std::string& via : request.headers("Via")) {
            out += "Via: " + via + "\r\n";
        }
        std::string to = request.header("To").value_or("");
        if (to.find(";tag=") == std::string::npos && status > 100) {
            to += ";tag=" + toTag;
        }
        out += "To: " + to + "\r\n";
        out += "From: " + request.header("From").value_or("") + "\r\n";
        out += "Call-ID: " + request.header("Call-ID").value_or("") + "\r\n";
        out += "CSeq: " + request.header("CSeq").value_or("") + "\r\n";
        for (const std::string& line : headers) {
            out += line + "\r\n";
        }
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }
    void reply(const SentMessage& request, int status, const std::vector<std::string>& headers = {},
               const std::string& body = {}) {
        inject(responseText(request, status, headers, body));
    }

    // A registrar's Contact line for a REGISTER: the REGISTER's own contact, granted `expires`.
    static std::string contactOf(const SentMessage& registerRequest, int expires = 600) {
        std::string contact = registerRequest.header("Contact").value_or("");
        contact = contact.substr(0, contact.find(";expires="));
        return "Contact: " + contact + ";expires=" + std::to_string(expires);
    }
    // Connects and answers the first REGISTER with 200: the account is registered.
    void connectAndRegister(int expires = 600) {
        connect();
        SentMessage registerRequest = nextSent();
        reply(registerRequest, 200, {contactOf(registerRequest, expires)});
    }

    void advance(std::chrono::milliseconds step) { loop.advance(step); }

    bool logged(LogLevel level, std::string_view text) const {
        return std::ranges::any_of(logLines, [&](const LogEvent& line) {
            return line.level == level && line.message.find(text) != std::string::npos;
        });
    }

    FakeEventLoop loop;
    FakeWebSocketClientFactory webSockets;
    FakeRandomSource random{11};
    RecordingSecretSink secrets;
    std::vector<LogEvent> logLines;
    RecordingListener listener;
    UaSettings settings;
    SIPUAHelper helper;

private:
    std::unique_ptr<Logger> makeLogger() {
        return std::make_unique<Logger>(std::make_unique<RecordingLogSink>(logLines));
    }

    SentMessage parse(const std::string& text) {
        return SentMessage{text, parseMessage(text, parseContext_)};
    }

    // Reads the sent texts; its settings play no part.
    FakeUa parseContext_;
    std::vector<std::size_t> readPerConnection_;
    std::vector<SentMessage> pending_;
};

inline void RecordingListener::callStateChanged(const std::shared_ptr<Call>& call,
                                                const CallState& state) {
    if (std::ranges::find(calls, call) == calls.end()) {
        calls.push_back(call);
    }
    events.push_back("call " + call->id() + " " + memberName(toString(state.state)));
}

}  // namespace ortane::testing
