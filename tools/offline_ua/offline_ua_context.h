#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "ortane/grammar/uri.h"
#include "ortane/message/ua_context.h"

namespace ortane::tools {

// Keeps the text of every error-level log line; lower levels are dropped.
class ErrorCollector final : public LogSink {
public:
    explicit ErrorCollector(std::vector<std::string>& errors) : errors_(errors) {}
    void output(const LogEvent& event) override;

private:
    std::vector<std::string>& errors_;
};

// The user agent as an offline message parser sees it: fixed settings, no transactions, and a
// logger that keeps only the error lines, so a tool can tell why a message was refused.
class OfflineUaContext final : public UaContext {
public:
    OfflineUaContext();

    const URI& uri() const override { return uri_; }
    const std::optional<std::string>& displayName() const override { return display_name_; }
    const std::string& callIdPrefix() const override { return call_id_prefix_; }
    const std::string& userAgent() const override { return user_agent_; }
    const std::string& viaHost() const override { return via_host_; }
    bool contactHasGruu() const override { return false; }

    std::shared_ptr<ServerTransaction> findServerTransaction(ServerTransactionKind,
                                                             std::string_view) const override {
        return nullptr;
    }
    std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(
        ServerTransactionKind) const override {
        return {};
    }

    Logger& logger() override { return logger_; }
    RandomSource& random() override { return random_; }

    // The error lines logged since the last call, oldest first; the list is emptied.
    std::vector<std::string> takeErrors();

private:
    URI uri_;
    std::optional<std::string> display_name_;
    std::string call_id_prefix_ = "offln";
    std::string user_agent_ = "sip-parse";
    std::string via_host_ = "offline.invalid";
    std::vector<std::string> errors_;
    Logger logger_;
    SecureRandomSource random_;
};

}  // namespace ortane::tools
