/*
 * Matches an incoming request to the server transaction that may already exist for it and lets
 * that transaction deal with it. Lookups go by the Via branch: INVITE, ACK and CANCEL look for an
 * INVITE transaction, other methods for a non-INVITE one. The result tells the caller to stop
 * (true) or carry on (false), and for ACK and CANCEL it depends on the state of the INVITE
 * transaction.
 */
#include "ortane/transaction/check_transaction.h"

#include "ortane/base/constants.h"
#include "ortane/message/incoming_message.h"
#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "ortane/transaction/transaction_bag.h"

namespace ortane {

namespace {

bool checkInvite(const std::shared_ptr<InviteServerTransaction>& invite) {
    if (!invite) {
        return false;
    }
    // In any other state the repeated INVITE is absorbed without an answer.
    if (invite->state() == TransactionState::PROCEEDING) {
        invite->retransmitLastResponse();
    }
    return true;
}

bool checkAck(const std::shared_ptr<InviteServerTransaction>& invite) {
    // The ACK for a 2xx carries a branch of its own and belongs to the dialog.
    if (!invite || invite->state() != TransactionState::COMPLETED) {
        return false;
    }
    invite->confirm();
    return true;
}

bool checkCancel(IncomingRequest& cancel, const std::shared_ptr<InviteServerTransaction>& invite) {
    if (!invite) {
        cancel.reply_sl(481);
        return true;
    }
    // The 200 carries the same To tag as the INVITE's own replies.
    cancel.reply_sl(200, invite->incomingRequest()->replyTag());
    return invite->state() != TransactionState::PROCEEDING;
}

bool checkOther(const std::shared_ptr<NonInviteServerTransaction>& transaction) {
    if (!transaction) {
        return false;
    }
    const auto state = transaction->state();
    // In TRYING no response has been recorded yet, so the repeat is absorbed silently.
    if (state == TransactionState::PROCEEDING || state == TransactionState::COMPLETED) {
        transaction->retransmitLastResponse();
    }
    return true;
}

}  // namespace

bool checkTransaction(TransactionBag& bag, const std::shared_ptr<IncomingRequest>& request) {
    if (!request) {
        return false;
    }
    const std::string branch = request->via_branch.value_or("");
    // A lambda, so that the INVITE lookup runs only for the three methods that need it.
    const auto inviteTransaction = [&] {
        return bag.getTransaction<InviteServerTransaction>(branch);
    };
    if (request->method == SipMethod::INVITE) {
        return checkInvite(inviteTransaction());
    }
    if (request->method == SipMethod::ACK) {
        return checkAck(inviteTransaction());
    }
    if (request->method == SipMethod::CANCEL) {
        return checkCancel(*request, inviteTransaction());
    }
    return checkOther(bag.getTransaction<NonInviteServerTransaction>(branch));
}

}  // namespace ortane
