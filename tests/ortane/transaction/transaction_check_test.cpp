/*
 * Checks what becomes of a request that arrives while a server transaction with the same branch
 * may exist. Each table row brings a transaction into a state by replying to its request, passes a
 * second request to the check, and compares whether it was absorbed, what was sent and which state
 * is left. The check searches the user agent's bag, which transactions enter on creation. Further
 * tests follow the clock from a rejection to the removal of its transaction.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ortane/transaction/check_transaction.h"
#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "transaction_fixture.h"

namespace ortane::testing {
namespace {

using Strings = std::vector<std::string>;

// Shared by the first request and the arriving one, so whether they match is decided by method,
// kind and state.
constexpr const char* kBranch = "z9hG4bKorig";

// What stands in the bag before the request arrives.
enum class Existing {
    none,
    inviteProceeding,
    inviteRinging,
    inviteAccepted,
    inviteRejected,
    otherTrying,
    otherProceeding,
    otherCompleted
};

struct CheckCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Existing existing;
    SipMethod arriving;
    // True when the check has dealt with the request and it goes no further.
    bool absorbed;
    Strings sent;  // status lines sent by the check itself
    std::optional<TransactionState> stateAfter;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckTransaction : public ::testing::TestWithParam<CheckCase> {
protected:
    CheckTransaction() { ua.messages.connectTransport(); }

    std::shared_ptr<TransactionBase> prepare(Existing existing) {
        switch (existing) {
            case Existing::none:
                return nullptr;
            case Existing::inviteProceeding:
                // No reply is needed here: the transaction sends 100 by itself when it is created,
                // and that is the text a repeated INVITE gets back.
                return invite({});
            case Existing::inviteRinging:
                return invite({180});
            case Existing::inviteAccepted:
                return invite({200});
            case Existing::inviteRejected:
                return invite({486});
            case Existing::otherTrying:
                return other({});
            case Existing::otherProceeding:
                return other({100});
            case Existing::otherCompleted:
                return other({200});
        }
        return nullptr;
    }

    std::shared_ptr<TransactionBase> invite(const std::vector<int>& replies) {
        // Kept in the fixture because replies go through the request, and a later test reads the
        // tag from it.
        originalRequest = makeRequest(ua, SipMethod::INVITE, kBranch);
        auto transaction = InviteServerTransaction::create(ua, ua.transport(), originalRequest);
        for (int code : replies) {
            // Replies move the transaction: 180 leaves it PROCEEDING, 200 makes it ACCEPTED and
            // 486 makes it COMPLETED.
            originalRequest->reply(code);
        }
        return transaction;
    }

    std::shared_ptr<TransactionBase> other(const std::vector<int>& replies) {
        originalRequest = makeRequest(ua, SipMethod::OPTIONS, kBranch);
        auto transaction = NonInviteServerTransaction::create(ua, ua.transport(), originalRequest);
        for (int code : replies) {
            // With no reply the state stays TRYING; 100 makes it PROCEEDING and 200 COMPLETED.
            originalRequest->reply(code);
        }
        return transaction;
    }

    FakeTransactionUa ua;
    std::shared_ptr<IncomingRequest> originalRequest;
};

TEST_P(CheckTransaction, AbsorbsWhatBelongsToAServerTransaction) {
    const CheckCase& c = GetParam();
    auto existing = prepare(c.existing);
    // Messages sent while preparing are not the check's. A ringing INVITE has sent 100 and 180, so
    // the count is 2, and after a repeated INVITE the tail from index 2 holds just the 180 sent
    // again.
    const std::size_t sentBefore = ua.sent().size();
    const std::string lastSent = sentBefore > 0 ? ua.sent().back() : "";

    auto arriving = makeRequest(ua, c.arriving, kBranch);
    EXPECT_EQ(checkTransaction(ua.bag, arriving), c.absorbed);

    const Strings all = ua.sentFirstLines();
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(sentBefore), all.end()), c.sent);
    if (existing) {
        EXPECT_EQ(existing->state(), c.stateAfter);
    }
    // A retransmitted request is answered with exactly the text sent last.
    if (c.arriving != SipMethod::CANCEL && !c.sent.empty()) {
        // CANCEL is left out since its 200 or 481 is a new answer of its own and not a repeat.
        EXPECT_EQ(ua.sent().back(), lastSent);
    }
}

// An ACK is absorbed after a rejection, where it confirms the transaction; after a 2xx it belongs
// to the dialog and is let through. A CANCEL looks for an INVITE: without one it gets 481, even if
// an OPTIONS has that branch, and with one it gets 200. It goes on while the INVITE is PROCEEDING,
// but not after a rejection, when nothing is left to cancel. A repeated INVITE gets the last
// provisional again but nothing after a final response, whereas a repeated OPTIONS gets its final
// response again.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTransaction,
    ::testing::Values(
        CheckCase{"new_invite", Existing::none, SipMethod::INVITE, false, {}, std::nullopt},
        CheckCase{"invite_again_while_trying_resends_100",
                  Existing::inviteProceeding,
                  SipMethod::INVITE,
                  true,
                  {"SIP/2.0 100 Trying"},
                  TransactionState::PROCEEDING},
        CheckCase{"invite_again_while_ringing_resends_180",
                  Existing::inviteRinging,
                  SipMethod::INVITE,
                  true,
                  {"SIP/2.0 180 Ringing"},
                  TransactionState::PROCEEDING},
        CheckCase{"invite_again_after_rejection_is_dropped",
                  Existing::inviteRejected,
                  SipMethod::INVITE,
                  true,
                  {},
                  TransactionState::COMPLETED},
        CheckCase{"invite_again_after_2xx_is_dropped",
                  Existing::inviteAccepted,
                  SipMethod::INVITE,
                  true,
                  {},
                  TransactionState::ACCEPTED},
        CheckCase{"ack_for_a_rejection_confirms",
                  Existing::inviteRejected,
                  SipMethod::ACK,
                  true,
                  {},
                  TransactionState::CONFIRMED},
        CheckCase{"ack_for_a_2xx_goes_to_the_dialog",
                  Existing::inviteAccepted,
                  SipMethod::ACK,
                  false,
                  {},
                  TransactionState::ACCEPTED},
        CheckCase{"ack_while_proceeding_is_not_absorbed",
                  Existing::inviteRinging,
                  SipMethod::ACK,
                  false,
                  {},
                  TransactionState::PROCEEDING},
        CheckCase{
            "ack_without_transaction", Existing::none, SipMethod::ACK, false, {}, std::nullopt},
        CheckCase{"cancel_without_invite_is_481",
                  Existing::none,
                  SipMethod::CANCEL,
                  true,
                  {"SIP/2.0 481 Call/Transaction Does Not Exist"},
                  std::nullopt},
        CheckCase{"cancel_of_a_ringing_invite_goes_on",
                  Existing::inviteRinging,
                  SipMethod::CANCEL,
                  false,
                  {"SIP/2.0 200 OK"},
                  TransactionState::PROCEEDING},
        CheckCase{"cancel_after_the_final_goes_no_further",
                  Existing::inviteRejected,
                  SipMethod::CANCEL,
                  true,
                  {"SIP/2.0 200 OK"},
                  TransactionState::COMPLETED},
        CheckCase{"cancel_does_not_match_a_non_invite",
                  Existing::otherProceeding,
                  SipMethod::CANCEL,
                  true,
                  {"SIP/2.0 481 Call/Transaction Does Not Exist"},
                  TransactionState::PROCEEDING},
        CheckCase{"new_request", Existing::none, SipMethod::OPTIONS, false, {}, std::nullopt},
        CheckCase{"retransmission_while_trying_is_dropped",
                  Existing::otherTrying,
                  SipMethod::OPTIONS,
                  true,
                  {},
                  TransactionState::TRYING},
        CheckCase{"retransmission_while_proceeding_resends_100",
                  Existing::otherProceeding,
                  SipMethod::OPTIONS,
                  true,
                  {"SIP/2.0 100 Trying"},
                  TransactionState::PROCEEDING},
        CheckCase{"retransmission_after_the_final_resends_it",
                  Existing::otherCompleted,
                  SipMethod::OPTIONS,
                  true,
                  {"SIP/2.0 200 OK"},
                  TransactionState::COMPLETED},
        CheckCase{"an_invite_branch_does_not_match_other_methods",
                  Existing::inviteRinging,
                  SipMethod::BYE,
                  false,
                  {},
                  TransactionState::PROCEEDING}),
    [](const auto& info) { return std::string(info.param.name); });

// A suite can't mix TEST_P and TEST_F, so the tests without a table get this class; they must not
// call GetParam().
class CheckTransactionFlow : public CheckTransaction {};

TEST_F(CheckTransactionFlow, AckEndsTheTransactionButTimerHRemovesIt) {
    auto transaction = invite({486});
    EventRecorder recorder(ua.messages.logger());
    // Attached after the 486, so the change to COMPLETED isn't in the list.
    recorder.watch(*transaction);

    ASSERT_TRUE(checkTransaction(ua.bag, makeRequest(ua, SipMethod::ACK, kBranch)));
    EXPECT_EQ(recorder.events, Strings{});  // CONFIRMED is set without an event
    // TERMINATED doesn't come with the ACK itself; it needs one turn of the clock, though no time
    // has to pass.
    ua.advance(0);
    EXPECT_EQ(recorder.events, Strings{"state TERMINATED"});
    EXPECT_EQ(ua.bag.countTransactions(), 1u);

    // Timer H runs from the final response: 31999 ms is one short of the 32000 at which the
    // transaction is removed and reports TERMINATED a second time.
    ua.advance(31999);
    EXPECT_EQ(ua.bag.countTransactions(), 1u);
    ua.advance(1);
    EXPECT_EQ(recorder.events, (Strings{"state TERMINATED", "state TERMINATED"}));
    EXPECT_EQ(ua.destroyed, Strings{kBranch});
    EXPECT_FALSE(ua.messages.logged(LogLevel::debug, "ACK not received"));
}

TEST_F(CheckTransactionFlow, MissingAckIsLoggedWhenTimerHExpires) {
    invite({486});
    // The same 32000 ms without an ACK: the transaction is removed as well, but the missing ACK is
    // logged.
    ua.advance(32000);
    EXPECT_TRUE(ua.messages.logged(LogLevel::debug, "ACK not received, dialog will be terminated"));
    EXPECT_EQ(ua.destroyed, Strings{kBranch});
}

TEST_F(CheckTransactionFlow, CancelAnswerCarriesTheInviteTag) {
    invite({180});
    const std::string ringing = ua.sent().back();
    auto cancel = makeRequest(ua, SipMethod::CANCEL, kBranch);
    checkTransaction(ua.bag, cancel);

    // The 180 and the answer to the CANCEL must carry one and the same tag. The line breaks in the
    // pattern make it match the whole header line.
    const std::string tag = originalRequest->replyTag();
    EXPECT_NE(ringing.find("\r\nTo: <sip:alice@example.com>;tag=" + tag + "\r\n"),
              std::string::npos);
    EXPECT_NE(ua.sent().back().find("\r\nTo: <sip:alice@example.com>;tag=" + tag + "\r\n"),
              std::string::npos)
        << ua.sent().back();
    // The CSeq names CANCEL, which keeps this answer apart from a response to the INVITE with the
    // same branch.
    EXPECT_NE(ua.sent().back().find("\r\nCSeq: 1 CANCEL\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ortane::testing
