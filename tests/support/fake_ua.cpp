/*
 * Plays the network and transaction side of a user agent in memory. Socket events are raised by
 * hand through opened() and closed(), sent messages and responses are kept as text, and
 * transaction lookups scan a list filled by the test.
 */
#include "support/fake_ua.h"

#include "ortane/message/incoming_message.h"

namespace ortane::testing {

bool RecordingSocket::send(std::string_view message) {
    sent.emplace_back(message);
    return true;
}

void RecordingSocket::opened() {
    connecting_ = false;
    connected_ = true;
    if (onconnect) {
        onconnect();
    }
}

void RecordingSocket::closed() {
    // Flags change before the callback, so a handler that reconnects at once does not have its
    // connecting state overwritten.
    connecting_ = connected_ = false;
    if (ondisconnect) {
        ondisconnect(*this, false, 1006, std::string("gone"));
    }
}

FakeUa::FakeUa()
    : logger_(std::make_unique<RecordingLogSink>(log_events)),
      transport({socket}, RecoveryOptions{}, loop, random_source, logger_) {}

FakeUa::~FakeUa() = default;

std::shared_ptr<ServerTransaction> FakeUa::findServerTransaction(ServerTransactionKind kind,
                                                                 std::string_view branch) const {
    for (const auto& transaction : server_transactions) {
        // Kind and branch must both match; with duplicates, the one registered first wins.
        if (transaction->kind() == kind && transaction->request().via_branch == branch) {
            return transaction;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<ServerTransaction>> FakeUa::serverTransactions(
    ServerTransactionKind kind) const {
    std::vector<std::shared_ptr<ServerTransaction>> found;
    for (const auto& transaction : server_transactions) {
        if (transaction->kind() == kind) {
            found.push_back(transaction);
        }
    }
    return found;
}

void FakeUa::connectTransport() {
    transport.connect();
    // The socket's connect() only marks it as connecting, so this call has to follow to report the
    // connection.
    socket->opened();
}

bool FakeUa::logged(LogLevel level, std::string_view text) const {
    for (const LogEvent& event : log_events) {
        if (event.level == level && event.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void RecordingServerTransaction::receiveResponse(int status_code,
                                                 std::shared_ptr<IncomingMessage> response,
                                                 Callback on_success, Callback on_failure) {
    // The response is rendered at once and must not be null. The callbacks are noted as present or
    // absent but not run.
    received.push_back({status_code, response->toString(), static_cast<bool>(on_success),
                        static_cast<bool>(on_failure)});
}

}  // namespace ortane::testing
