#include "ortane/session/rtc_session_internal.h"

#include "ortane/message/incoming_message.h"
#include "ortane/message/server_transaction.h"
#include "ortane/transaction/transaction_base.h"

namespace ortane::rtc_session_internal {

bool hasPlainSdpContentType(const IncomingMessage& message) {
    return message.getHeader("Content-Type") == "application/sdp";
}

bool transactionTerminated(const std::shared_ptr<IncomingRequest>& request) {
    if (!request) {
        return true;
    }
    auto transaction = std::dynamic_pointer_cast<TransactionBase>(request->server_transaction());
    return !transaction || transaction->state() == TransactionState::TERMINATED;
}

}  // namespace ortane::rtc_session_internal
