#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortane {

class Logger;
class RandomSource;
class ServerTransaction;
class IncomingRequest;
class URI;
enum class ServerTransactionKind;

// What messages, replies and sanity checks read of the user agent that owns them: a few values of
// its configuration, whether its contact has a GRUU, its server transactions, and the logger and
// random source the whole stack shares. The user agent implements it; tests use a fake.
class UaContext {
public:
    virtual ~UaContext() = default;

    // The user's own SIP address: the default From URI of every request.
    virtual const URI& uri() const = 0;
    // The default From display name.
    virtual const std::optional<std::string>& displayName() const = 0;
    // Five lower-case letters or digits; every Call-ID the stack makes starts with them.
    virtual const std::string& callIdPrefix() const = 0;
    // Written in every request's User-Agent line.
    virtual const std::string& userAgent() const = 0;
    // The host of every Via header the stack writes.
    virtual const std::string& viaHost() const = 0;
    // Whether the registrar gave the contact a public or a temporary GRUU.
    virtual bool contactHasGruu() const = 0;

    // The live server transaction of that kind under the branch, or null.
    virtual std::shared_ptr<ServerTransaction> findServerTransaction(
        ServerTransactionKind kind, std::string_view branch) const = 0;
    // Every live server transaction of that kind, in the order they were registered.
    virtual std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(
        ServerTransactionKind kind) const = 0;
    // Whether a live server transaction of that kind serves a request with the same From tag,
    // Call-ID and CSeq number as `request`. This default looks through serverTransactions.
    virtual bool hasServerTransactionLike(ServerTransactionKind kind,
                                          const IncomingRequest& request) const;

    virtual Logger& logger() = 0;
    virtual RandomSource& random() = 0;
};

}  // namespace ortane
