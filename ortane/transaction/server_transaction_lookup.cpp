/*
 * Answers look-ups by server transaction kind, turning the kind into the concrete class whose
 * kTypeName the bag files its entries under. A branch look-up and a listing return the
 * transactions themselves, while the duplicate check asks the bag's request counts and needs no
 * branch.
 */
#include "ortane/transaction/server_transaction_lookup.h"

#include "ortane/message/incoming_message.h"
#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "ortane/transaction/transaction_bag.h"

namespace ortane {

namespace {

// Copies the list because a vector of pointers to the derived class does not convert to a vector
// of base pointers, although each element does; insertion order is kept.
template <typename Kind>
std::vector<std::shared_ptr<ServerTransaction>> allOf(const TransactionBag& bag) {
    std::vector<std::shared_ptr<ServerTransaction>> found;
    for (auto& transaction : bag.getAll<Kind>()) {
        found.push_back(std::move(transaction));
    }
    return found;
}

}  // namespace

std::shared_ptr<ServerTransaction> findServerTransaction(const TransactionBag& bag,
                                                         ServerTransactionKind kind,
                                                         std::string_view branch) {
    if (kind == ServerTransactionKind::invite) {
        return bag.getTransaction<InviteServerTransaction>(branch);
    }
    return bag.getTransaction<NonInviteServerTransaction>(branch);
}

std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(const TransactionBag& bag,
                                                                   ServerTransactionKind kind) {
    if (kind == ServerTransactionKind::invite) {
        return allOf<InviteServerTransaction>(bag);
    }
    return allOf<NonInviteServerTransaction>(bag);
}

// The branch plays no part: a request that arrives under another branch but with the same From
// tag, Call-ID and CSeq still matches. The kinds are counted separately, so only transactions of
// `kind` can match.
bool hasServerTransactionLike(const TransactionBag& bag, ServerTransactionKind kind,
                              const IncomingRequest& request) {
    const std::string_view type = kind == ServerTransactionKind::invite
                                      ? InviteServerTransaction::kTypeName
                                      : NonInviteServerTransaction::kTypeName;
    return bag.hasRequest(type, request.from_tag, request.call_id, request.cseq);
}

}  // namespace ortane
