/*
 * Drives the INVITE and non-INVITE server transactions through replies, elapsed time and transport
 * failures, then checks the text sent, the state changes, the reply callbacks and the removal from
 * the user agent. The table cases share one templated fixture, which creates a transaction for a
 * request and then either replies through that request or advances the fake loop, one step at a
 * time. Time is moved by hand, so a timer due at once still needs an advance before it fires. The
 * separate tests cover creation and a transport that fails before, or between, replies.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "transaction_fixture.h"

namespace ortane::testing {
namespace {

using Strings = std::vector<std::string>;

// The leading :: is needed: inside ortane, a plain testing would name ortane::testing instead of
// the gtest namespace.
class ServerTransactionTest : public ::testing::Test {
protected:
    ServerTransactionTest() { ua.messages.connectTransport(); }

    // Replies through the request, as the user agent's components do, and notes which callback ran.
    void reply(IncomingRequest& request, int code) {
        ReplyOptions options;
        // The code is captured by value because the parameter is gone once reply() returns, while
        // the callback belongs to the options handed on to the request.
        options.on_success = [this, code] { callbacks.push_back("ok " + std::to_string(code)); };
        options.on_failure = [this, code] {
            callbacks.push_back("failed " + std::to_string(code));
        };
        request.reply(code, std::move(options));
    }

    FakeTransactionUa ua;
    // Must stay below ua: members are built in declaration order, and this initializer takes its
    // logger from ua.
    EventRecorder recorder{ua.messages.logger()};
    Strings callbacks;
};

// One step of a script: a reply with that code, or (code 0) time moving on.
struct Step {
    int code = 0;
    std::int64_t advanceMs = 0;
};
Step answer(int code) {
    return {code, 0};
}
// wait(0) is not an empty step: it still advances the loop by 0 ms, which gives a timer with no
// delay its chance to fire.
Step wait(std::int64_t ms) {
    return {0, ms};
}

struct ServerCase {
    // Becomes the suffix of the gtest test name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<Step> script;
    Strings sent;       // status lines on the wire, in order
    Strings events;     // the transaction's state changes
    Strings callbacks;  // the reply callbacks that ran
    bool destroyed;
};

// gtest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.name;
}

// Receives a request with `branch` into a new `Transaction`, plays the case's script of replies
// and waits, and checks what went out, the events, the reply callbacks and whether it ended.
template <typename Transaction>
class ServerScript : public ServerTransactionTest,
                     public ::testing::WithParamInterface<ServerCase> {
protected:
    void runScript(SipMethod method, const std::string& branch) {
        const ServerCase& c = GetParam();
        auto request = makeRequest(ua, method, branch);
        // The local pointer keeps the transaction alive after the bag drops it, so the reference
        // captured by watch() stays valid to the end of the script.
        auto transaction = Transaction::create(ua, ua.transport(), request);
        // Watching starts after create(), so the starting state never shows up in the expected
        // events; only later changes do.
        recorder.watch(*transaction);
        for (const Step& step : c.script) {
            if (step.code != 0) {
                reply(*request, step.code);
            } else {
                ua.advance(step.advanceMs);
            }
        }
        EXPECT_EQ(ua.sentFirstLines(), c.sent);
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(callbacks, c.callbacks);
        // Equal only when this branch was destroyed exactly once. A second destroy would make the
        // lists differ and fail a case that expects true.
        EXPECT_EQ(ua.destroyed == Strings{branch}, c.destroyed);
        EXPECT_EQ(ua.bag.countTransactions(), c.destroyed ? 0u : 1u);
    }
};

using NonInviteServerScript = ServerScript<NonInviteServerTransaction>;

TEST_P(NonInviteServerScript, AnswersAsItsStateAllows) {
    runScript(SipMethod::BYE, "z9hG4bKbye1");
}

// The final reply leads to COMPLETED, and TERMINATED follows only when the loop runs, even by 0
// ms: the scripts without a wait end in COMPLETED, still in the bag. In trying_then_final both
// 100s go out, but the state changes once and one "ok 100" is expected for the two. Replies that
// the state does not allow, such as 180 or anything after the final, send nothing and run neither
// callback.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NonInviteServerScript,
    ::testing::Values(ServerCase{"final_then_timer_j",
                                 {answer(200), wait(0)},
                                 {"SIP/2.0 200 OK"},
                                 {"state COMPLETED", "state TERMINATED"},
                                 {"ok 200"},
                                 true},
                      ServerCase{"trying_then_final",
                                 {answer(100), answer(100), answer(481)},
                                 {"SIP/2.0 100 Trying", "SIP/2.0 100 Trying",
                                  "SIP/2.0 481 Call/Transaction Does Not Exist"},
                                 {"state PROCEEDING", "state COMPLETED"},
                                 {"ok 100", "ok 481"},
                                 false},
                      ServerCase{"other_provisionals_are_never_sent",
                                 {answer(180), answer(200)},
                                 {"SIP/2.0 200 OK"},
                                 {"state COMPLETED"},
                                 {"ok 200"},
                                 false},
                      ServerCase{"nothing_after_the_final",
                                 {answer(200), answer(100), answer(500), wait(0)},
                                 {"SIP/2.0 200 OK"},
                                 {"state COMPLETED", "state TERMINATED"},
                                 {"ok 200"},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

using InviteServerScript = ServerScript<InviteServerTransaction>;

TEST_P(InviteServerScript, AnswersAsItsStateAllows) {
    runScript(SipMethod::INVITE, "z9hG4bKinv1");
}

// Each list of sent lines opens with the 100 that creation itself sends. In the ringing case the
// 180 goes out at 0 ms, is still single at 59999, and is repeated at 60000 and 120000, which makes
// three; the 486 then stops the resend. Provisional replies run no callback here, only finals do.
// The rejected case stops at 31999 ms, one short of the 32 s limit, so the transaction must still
// exist. After a 200 another 200 is sent again, but a 486 is dropped without a callback.
INSTANTIATE_TEST_SUITE_P(
    Scripts, InviteServerScript,
    ::testing::Values(
        ServerCase{
            "only_100_is_never_resent", {wait(180000)}, {"SIP/2.0 100 Trying"}, {}, {}, false},
        ServerCase{"ringing_is_resent_every_60_s_until_the_final",
                   {answer(180), wait(59999), wait(1), wait(60000), answer(486), wait(120000)},
                   {"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing", "SIP/2.0 180 Ringing",
                    "SIP/2.0 180 Ringing", "SIP/2.0 486 Busy Here"},
                   {"state COMPLETED", "state TERMINATED"},
                   {"ok 486"},
                   true},
        ServerCase{"the_latest_provisional_is_the_one_resent",
                   {answer(180), answer(183), wait(60000)},
                   {"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing", "SIP/2.0 183 Session Progress",
                    "SIP/2.0 183 Session Progress"},
                   {},
                   {},
                   false},
        ServerCase{"rejected_waits_32_s_for_the_ack",
                   {answer(603), wait(31999)},
                   {"SIP/2.0 100 Trying", "SIP/2.0 603 Decline"},
                   {"state COMPLETED"},
                   {"ok 603"},
                   false},
        ServerCase{
            "accepted_sends_every_2xx_and_ends_by_timer_l",
            {answer(180), answer(200), answer(200), answer(486), wait(60000)},
            {"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing", "SIP/2.0 200 OK", "SIP/2.0 200 OK"},
            {"state ACCEPTED", "state TERMINATED"},
            {"ok 200", "ok 200"},
            true},
        ServerCase{"nothing_after_a_rejection",
                   {answer(486), answer(180), answer(200), answer(500)},
                   {"SIP/2.0 100 Trying", "SIP/2.0 486 Busy Here"},
                   {"state COMPLETED"},
                   {"ok 486"},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both transactions share one user agent, so the single 100 Trying on the wire proves that the BYE
// sent nothing. The INVITE one also keeps that 100 as its last response, which is the full text
// sent, not just the status line.
TEST_F(ServerTransactionTest, CreationIsQuietAndAttachesToTheRequest) {
    auto bye = makeRequest(ua, SipMethod::BYE, "z9hG4bKbye2");
    auto invite = makeRequest(ua, SipMethod::INVITE, "z9hG4bKinv2");
    auto nonInvite = NonInviteServerTransaction::create(ua, ua.transport(), bye);
    auto inviteTransaction = InviteServerTransaction::create(ua, ua.transport(), invite);

    EXPECT_EQ(nonInvite->state(), TransactionState::TRYING);
    EXPECT_EQ(inviteTransaction->state(), TransactionState::PROCEEDING);
    EXPECT_EQ(bye->server_transaction(), nonInvite);
    EXPECT_EQ(invite->server_transaction(), inviteTransaction);
    EXPECT_EQ(ua.created, (Strings{"z9hG4bKbye2", "z9hG4bKinv2"}));
    EXPECT_EQ(ua.bag.getTransaction<NonInviteServerTransaction>("z9hG4bKbye2"), nonInvite);
    EXPECT_EQ(ua.bag.getTransaction<InviteServerTransaction>("z9hG4bKinv2"), inviteTransaction);
    EXPECT_TRUE(nonInvite->last_response().data.empty());
    EXPECT_EQ(ua.sentFirstLines(), Strings{"SIP/2.0 100 Trying"});
    EXPECT_EQ(inviteTransaction->last_response().data, ua.sent()[0]);
}

// The socket closes after creation and before the final reply, so the send is refused. A 200 to
// the INVITE still shows ACCEPTED before TERMINATED, because that state is entered before the send
// result is known, while a 486 goes straight to TERMINATED.
TEST_F(ServerTransactionTest, RefusedFinalReplyEndsTheTransactionOnceAndReportsFailure) {
    struct Case {
        SipMethod method;
        int code;
        Strings events;
    };
    const Case cases[] = {
        {SipMethod::OPTIONS, 200, {"state COMPLETED", "state TERMINATED"}},
        {SipMethod::INVITE, 200, {"state ACCEPTED", "state TERMINATED"}},
        // A rejection is COMPLETED only once the transport took it.
        {SipMethod::INVITE, 486, {"state TERMINATED"}},
    };
    for (const Case& c : cases) {
        // A fresh user agent for each case, since the closed socket, the list of destroyed
        // branches and the reused branch name would otherwise carry over.
        FakeTransactionUa local;
        local.messages.connectTransport();
        EventRecorder events(local.messages.logger());
        Strings ran;
        auto request = makeRequest(local, c.method, "z9hG4bKgone");
        std::shared_ptr<TransactionBase> transaction;
        if (c.method == SipMethod::INVITE) {
            transaction = InviteServerTransaction::create(local, local.transport(), request);
        } else {
            transaction = NonInviteServerTransaction::create(local, local.transport(), request);
        }
        events.watch(*transaction);
        local.messages.socket->closed();

        ReplyOptions options;
        options.on_success = [&] { ran.push_back("ok"); };
        options.on_failure = [&] { ran.push_back("failed"); };
        request->reply(c.code, std::move(options));
        transaction->onTransportError();  // a second error changes nothing
        // Runs 100 s on, well past the 32 s wait for an ACK, so a timer left running would show up
        // as an extra event or a second destroy.
        local.advance(100000);

        SCOPED_TRACE(std::to_string(c.code) + " " + request->method_name);
        EXPECT_EQ(ran, Strings{"failed"});
        EXPECT_EQ(events.events, c.events);
        EXPECT_EQ(local.destroyed, Strings{"z9hG4bKgone"});
        EXPECT_EQ(local.bag.countTransactions(), 0u);
        EXPECT_TRUE(local.messages.logged(
            LogLevel::debug, "transport error occurred, deleting transaction z9hG4bKgone"));
    }
}

// The bag is emptied before the transactions hear of the error, yet the transaction still reports
// its own destruction, once. The 180 had armed the 60 s resend; 180 s would allow three of them if
// the timer survived. Neither callback runs for the 180.
TEST_F(ServerTransactionTest, LostTransportStopsTheProvisionalResendQuietly) {
    auto request = makeRequest(ua, SipMethod::INVITE, "z9hG4bKinv3");
    auto transaction = InviteServerTransaction::create(ua, ua.transport(), request);
    recorder.watch(*transaction);
    reply(*request, 180);
    const std::size_t sentBefore = ua.sent().size();

    ua.loseTransport();
    ua.messages.connectTransport();  // even with a working transport, nothing is resent
    ua.advance(180000);

    EXPECT_EQ(ua.sent().size(), sentBefore);
    EXPECT_EQ(recorder.events, Strings{"state TERMINATED"});
    EXPECT_EQ(ua.destroyed, Strings{"z9hG4bKinv3"});
    EXPECT_EQ(callbacks, Strings{});
}

// Unlike a refused final reply, a refused provisional runs no failure callback; the transaction
// just terminates. The transport is connected again before the 120 s wait, so a resend timer
// started by mistake could really send and be seen.
TEST_F(ServerTransactionTest, RefusedProvisionalIsATransportErrorAndStartsNoResend) {
    auto request = makeRequest(ua, SipMethod::INVITE, "z9hG4bKinv4");
    auto transaction = InviteServerTransaction::create(ua, ua.transport(), request);
    ua.messages.socket->closed();
    reply(*request, 180);
    ua.messages.connectTransport();
    ua.advance(120000);

    EXPECT_EQ(transaction->state(), TransactionState::TERMINATED);
    EXPECT_EQ(ua.sentFirstLines(), Strings{"SIP/2.0 100 Trying"});
    EXPECT_EQ(callbacks, Strings{});
}

}  // namespace
}  // namespace ortane::testing
