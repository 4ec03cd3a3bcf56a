/*
 * Answers small questions about a message, its body type and the state of its server transaction,
 * and sends the one refusal that goes with a wrong body type.
 */
#include "ortane/session/rtc_session_internal.h"

#include "ortane/grammar/value_header_media_type.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/server_transaction.h"
#include "ortane/transaction/transaction_base.h"

namespace ortane::rtc_session_internal {

bool hasSdpContentType(const IncomingMessage& message) {
    std::optional<std::string> contentType = message.getHeader("Content-Type");
    return contentType && hasMediaType(*contentType, "application/sdp");
}

void refuseUnsupportedBody(IncomingRequest& request) {
    request.reply(415, {.extra_headers = {"Accept: application/sdp"}});
}

bool transactionTerminated(const std::shared_ptr<IncomingRequest>& request) {
    if (!request) {
        return true;
    }
    // No transaction, or one of another type, counts as ended, so "false" means that a live
    // transaction was found.
    auto transaction = std::dynamic_pointer_cast<TransactionBase>(request->server_transaction());
    return !transaction || transaction->state() == TransactionState::TERMINATED;
}

}  // namespace ortane::rtc_session_internal
