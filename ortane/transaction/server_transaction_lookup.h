#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ortane/message/server_transaction.h"

namespace ortane {

class IncomingRequest;
class TransactionBag;

// The server transactions of a bag as messages and sanity checks look for them (what a user
// agent answers for UaContext::findServerTransaction and serverTransactions).
std::shared_ptr<ServerTransaction> findServerTransaction(const TransactionBag& bag,
                                                         ServerTransactionKind kind,
                                                         std::string_view branch);
std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(const TransactionBag& bag,
                                                                   ServerTransactionKind kind);
// Whether one of them serves a request with the From tag, Call-ID and CSeq of `request`.
bool hasServerTransactionLike(const TransactionBag& bag, ServerTransactionKind kind,
                              const IncomingRequest& request);

}  // namespace ortane
