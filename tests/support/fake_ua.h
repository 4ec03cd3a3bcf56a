#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/logger.h"
#include "ortane/grammar/uri.h"
#include "ortane/message/server_transaction.h"
#include "ortane/message/ua_context.h"
#include "ortane/transport/socket_interface.h"
#include "ortane/transport/socket_transport.h"
#include "support/fake_event_loop.h"
#include "support/fake_random_source.h"

namespace ortane::testing {

// Keeps every log line for inspection.
class RecordingLogSink final : public LogSink {
public:
    explicit RecordingLogSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    std::vector<LogEvent>& events_;
};

// A socket that takes every message and keeps it; opened() and closed() report as a real one.
class RecordingSocket final : public SIPUASocketInterface {
public:
    const std::string& url() const override { return url_; }
    const std::string& sip_uri() const override { return url_; }
    const std::string& via_transport() const override { return via_transport_; }
    std::optional<int> weight() const override { return std::nullopt; }
    void connect() override { connecting_ = true; }
    void disconnect() override { connected_ = connecting_ = false; }
    bool send(std::string_view message) override;
    bool isConnected() const override { return connected_; }
    bool isConnecting() const override { return connecting_; }

    void opened();
    void closed();

    std::vector<std::string> sent;

private:
    std::string url_ = "wss://sip.example.test";
    std::string via_transport_ = "WSS";
    bool connected_ = false;
    bool connecting_ = false;
};

// The user agent as messages, replies and sanity checks see it: editable settings, a list of
// server transactions, a recording logger, a repeatable random source and a transport over a
// recording socket (connected by connectTransport()).
class FakeUa : public UaContext {
public:
    FakeUa();
    ~FakeUa() override;

    const URI& uri() const override { return own_uri; }
    const std::optional<std::string>& displayName() const override { return display_name; }
    const std::string& callIdPrefix() const override { return call_id_prefix; }
    const std::string& userAgent() const override { return user_agent; }
    const std::string& viaHost() const override { return via_host; }
    bool contactHasGruu() const override { return has_gruu; }
    std::shared_ptr<ServerTransaction> findServerTransaction(
        ServerTransactionKind kind, std::string_view branch) const override;
    std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(
        ServerTransactionKind kind) const override;
    Logger& logger() override { return logger_; }
    RandomSource& random() override { return random_source; }

    void connectTransport();
    // Whether a line of that level contains `text`.
    bool logged(LogLevel level, std::string_view text) const;

    URI own_uri{"sip", "alice", "example.com"};
    std::optional<std::string> display_name = std::string("Alice");
    std::string call_id_prefix = "pfx01";
    std::string user_agent = "Nembra Test";
    std::string via_host = "abcdefghijkl.invalid";
    bool has_gruu = false;
    // Server transactions the bag would hold, in registration order; each is found under the
    // Via branch of its request.
    std::vector<std::shared_ptr<ServerTransaction>> server_transactions;

    std::vector<LogEvent> log_events;

private:
    Logger logger_;  // before the transport, which logs from its constructor on

public:
    FakeRandomSource random_source{7};
    FakeEventLoop loop;
    std::shared_ptr<RecordingSocket> socket = std::make_shared<RecordingSocket>();
    SocketTransport transport;
};

// A server transaction that records what reaches it.
class RecordingServerTransaction final : public ServerTransaction {
public:
    RecordingServerTransaction(ServerTransactionKind kind, std::shared_ptr<IncomingRequest> request)
        : kind_(kind), request_(std::move(request)) {}

    ServerTransactionKind kind() const override { return kind_; }
    const IncomingRequest& request() const override { return *request_; }
    void receiveResponse(int status_code, std::shared_ptr<IncomingMessage> response,
                         Callback on_success, Callback on_failure) override;

    struct Received {
        int status_code;
        std::string text;
        bool has_success_callback;
        bool has_failure_callback;
    };
    std::vector<Received> received;

private:
    ServerTransactionKind kind_;
    std::shared_ptr<IncomingRequest> request_;
};

}  // namespace ortane::testing
