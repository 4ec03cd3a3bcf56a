/*
 * Keeps transactions in a list for their order, with a hash index of list iterators for look-up by
 * kind and branch. A second map counts the served requests, and adding, replacing and removing
 * must change it together with the other two. The counts are keyed by values read from the
 * request, so its From tag, Call-ID and CSeq must stay the same while its transaction is in the
 * bag.
 */
#include "ortane/transaction/transaction_bag.h"

#include <utility>

#include "ortane/message/incoming_message.h"

namespace ortane {

std::string TransactionBag::keyOf(std::string_view kind, std::string_view id) {
    std::string key;
    key.reserve(kind.size() + 1 + id.size());
    key.append(kind).append(":").append(id);
    return key;
}

namespace {

// Appends the text with its length first, so that no two sequences of fields give one key.
void appendField(std::string& key, std::string_view text) {
    // The fields "a", "bc" give "1:a2:bc" and "ab", "c" give "2:ab1:c", where plain joining would
    // give "abc" for both.
    key.append(std::to_string(text.size())).append(":").append(text);
}

void appendField(std::string& key, const std::optional<std::string>& text) {
    if (!text) {
        // An absent field differs from an empty one, which is written as "0:".
        key.append("-");
        return;
    }
    appendField(key, std::string_view(*text));
}

}  // namespace

std::string TransactionBag::requestKeyOf(std::string_view kind,
                                         const std::optional<std::string>& from_tag,
                                         const std::optional<std::string>& call_id,
                                         std::optional<std::int64_t> cseq) {
    std::string key;
    appendField(key, kind);
    appendField(key, from_tag);
    appendField(key, call_id);
    appendField(key, cseq ? std::optional<std::string>(std::to_string(*cseq)) : std::nullopt);
    return key;
}

std::string TransactionBag::requestKeyOf(const TransactionBase& transaction) {
    const IncomingRequest* request = transaction.servedRequest();
    if (!request) {
        return {};
    }
    return requestKeyOf(transaction.typeName(), request->from_tag, request->call_id, request->cseq);
}

// A count is needed, not a mere mark, because transactions with different branches can serve
// requests with equal fields. With two of them the count is 2, and removing one leaves 1, so
// hasRequest() still finds the other; the key goes at 0.
void TransactionBag::countRequest(const TransactionBase& transaction, int change) {
    std::string key = requestKeyOf(transaction);
    if (key.empty()) {
        return;
    }
    if (change > 0) {
        ++requests_[std::move(key)];
        return;
    }
    auto found = requests_.find(key);
    if (found != requests_.end() && --found->second == 0) {
        requests_.erase(found);
    }
}

void TransactionBag::addTransaction(std::shared_ptr<TransactionBase> transaction) {
    std::string key = keyOf(transaction->typeName(), transaction->id());
    countRequest(*transaction, +1);
    if (auto found = index_.find(key); found != index_.end()) {
        // The replaced transaction may serve a different request, so its own count is lowered
        // before the pointer is overwritten. Adding the same transaction twice gives +1 and -1,
        // which leaves its count unchanged.
        countRequest(*found->second->transaction, -1);
        found->second->transaction = std::move(transaction);
        return;
    }
    entries_.push_back(Entry{key, std::move(transaction)});
    // List iterators stay valid while other entries are added or erased, so the index can hold
    // them.
    index_.emplace(std::move(key), std::prev(entries_.end()));
}

bool TransactionBag::hasRequest(std::string_view kind, const std::optional<std::string>& from_tag,
                                const std::optional<std::string>& call_id,
                                std::optional<std::int64_t> cseq) const {
    return requests_.contains(requestKeyOf(kind, from_tag, call_id, cseq));
}

std::shared_ptr<TransactionBase> TransactionBag::getTransaction(std::string_view kind,
                                                                std::string_view id) const {
    auto found = index_.find(keyOf(kind, id));
    return found == index_.end() ? nullptr : found->second->transaction;
}

void TransactionBag::removeTransaction(const TransactionBase& transaction) {
    auto found = index_.find(keyOf(transaction.typeName(), transaction.id()));
    if (found == index_.end()) {
        return;
    }
    // The entry found may hold another transaction with the same key, so the count is lowered for
    // the stored one, not for the argument. Erasing the entry can release the last reference to
    // the argument, which is therefore not read afterwards.
    countRequest(*found->second->transaction, -1);
    entries_.erase(found->second);
    index_.erase(found);
}

std::vector<std::shared_ptr<TransactionBase>> TransactionBag::removeAll() {
    std::vector<std::shared_ptr<TransactionBase>> all;
    all.reserve(entries_.size());
    for (auto& entry : entries_) {
        all.push_back(std::move(entry.transaction));
    }
    entries_.clear();
    index_.clear();
    requests_.clear();
    return all;
}

std::vector<std::shared_ptr<TransactionBase>> TransactionBag::getAll(std::string_view kind) const {
    std::vector<std::shared_ptr<TransactionBase>> result;
    for (const auto& entry : entries_) {
        if (entry.transaction->typeName() == kind) {
            result.push_back(entry.transaction);
        }
    }
    return result;
}

}  // namespace ortane
