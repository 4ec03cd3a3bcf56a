/*
 * Scans the live server transactions of one kind and stops at the first whose request matches; an
 * empty list gives false.
 */
#include "ortane/message/ua_context.h"

#include "ortane/message/incoming_message.h"
#include "ortane/message/server_transaction.h"

namespace ortane {

bool UaContext::hasServerTransactionLike(ServerTransactionKind kind,
                                         const IncomingRequest& request) const {
    for (const std::shared_ptr<ServerTransaction>& transaction : serverTransactions(kind)) {
        const IncomingRequest& other = transaction->request();
        // The branch is not compared, so a copy that took another path still matches.
        if (other.from_tag == request.from_tag && other.call_id == request.call_id &&
            other.cseq == request.cseq) {
            return true;
        }
    }
    return false;
}

}  // namespace ortane
