#include "ortane/transaction/transaction_bag.h"

#include <utility>

namespace ortane {

std::string TransactionBag::keyOf(std::string_view kind, std::string_view id) {
    std::string key;
    key.reserve(kind.size() + 1 + id.size());
    key.append(kind).append(":").append(id);
    return key;
}

void TransactionBag::addTransaction(std::shared_ptr<TransactionBase> transaction) {
    std::string key = keyOf(transaction->typeName(), transaction->id());
    if (auto found = index_.find(key); found != index_.end()) {
        found->second->transaction = std::move(transaction);
        return;
    }
    entries_.push_back(Entry{key, std::move(transaction)});
    index_.emplace(std::move(key), std::prev(entries_.end()));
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
