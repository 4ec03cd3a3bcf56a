#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ortane/transaction/transaction_base.h"

namespace ortane {

// Every live stateful transaction of a user agent, in the order they were added. A transaction
// is keyed by its kind and branch ("InviteServerTransaction:z9hG4bK..."), so a client and a
// server transaction with the same branch never collide.
class TransactionBag {
public:
    // Stores `transaction` under its key; one already there with that key is replaced in place.
    void addTransaction(std::shared_ptr<TransactionBase> transaction);

    // The transaction of class `kind` (its kTypeName) with branch `id`, or null.
    std::shared_ptr<TransactionBase> getTransaction(std::string_view kind,
                                                    std::string_view id) const;
    template <typename Kind>
    std::shared_ptr<Kind> getTransaction(std::string_view id) const {
        return std::static_pointer_cast<Kind>(getTransaction(Kind::kTypeName, id));
    }

    // Drops the transaction's key; nothing happens when it is absent.
    void removeTransaction(const TransactionBase& transaction);

    // Every transaction in insertion order; the bag is empty afterwards.
    std::vector<std::shared_ptr<TransactionBase>> removeAll();

    // The transactions of exactly class `kind`, in insertion order.
    std::vector<std::shared_ptr<TransactionBase>> getAll(std::string_view kind) const;
    template <typename Kind>
    std::vector<std::shared_ptr<Kind>> getAll() const {
        std::vector<std::shared_ptr<Kind>> result;
        for (auto& transaction : getAll(Kind::kTypeName)) {
            result.push_back(std::static_pointer_cast<Kind>(std::move(transaction)));
        }
        return result;
    }

    std::size_t countTransactions() const { return index_.size(); }

    // Whether a server transaction of class `kind` serves a request with this From tag, Call-ID
    // and CSeq number: one look-up however many transactions are live.
    bool hasRequest(std::string_view kind, const std::optional<std::string>& from_tag,
                    const std::optional<std::string>& call_id,
                    std::optional<std::int64_t> cseq) const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<TransactionBase> transaction;
    };

    static std::string keyOf(std::string_view kind, std::string_view id);
    // Empty for a transaction that serves no request.
    static std::string requestKeyOf(const TransactionBase& transaction);
    static std::string requestKeyOf(std::string_view kind,
                                    const std::optional<std::string>& from_tag,
                                    const std::optional<std::string>& call_id,
                                    std::optional<std::int64_t> cseq);
    void countRequest(const TransactionBase& transaction, int change);

    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    // The server transactions by what the duplicate-request check compares.
    std::unordered_map<std::string, std::size_t> requests_;
};

}  // namespace ortane
