/*
 * Runs client transactions for INVITE, for other requests and for ACK against a fake user agent
 * whose clock the tests move by hand. A test creates a transaction, sends it, feeds it responses
 * and moves the time on, then compares the recorded events with the expected ones. State changes
 * and calls to the handlers land in the same list, so their order is tested too. State changes are
 * noted only for a transaction that is being watched, which therefore has to begin before send().
 */
#include <gtest/gtest.h>

#include <ostream>
#include <regex>

#include "ortane/message/outgoing_request.h"
#include "ortane/transaction/ack_client_transaction.h"
#include "ortane/transaction/invite_client_transaction.h"
#include "ortane/transaction/non_invite_client_transaction.h"
#include "transaction_fixture.h"

namespace ortane::testing {
namespace {

using Strings = std::vector<std::string>;

const URI kBob{"sip", "bob", "example.com"};

// One step of a script: a response with that status code, or (code 0) time moving on.
struct Step {
    // Zero marks a wait, so it can't be used as a response code in a script.
    int statusCode = 0;
    std::int64_t advanceMs = 0;
};

Step respond(int code) {
    return {code, 0};
}
// wait(0) is a real step: it moves no time but lets work that is already due run, such as a timer
// of zero length.
Step wait(std::int64_t ms) {
    return {0, ms};
}

class ClientTransactionTest : public ::testing::Test {
protected:
    ClientTransactionTest() { ua.messages.connectTransport(); }

    std::shared_ptr<OutgoingRequest> request(SipMethod method) {
        return std::make_shared<OutgoingRequest>(method, kBob, ua.messages);
    }

    template <typename Transaction>
    void play(Transaction& transaction, const std::vector<Step>& script) {
        for (const Step& step : script) {
            // The code alone decides, so that wait(0), which is all zeros, still reaches the
            // clock.
            if (step.statusCode != 0) {
                transaction.receiveResponse(step.statusCode,
                                            makeResponse(ua.messages.logger(), step.statusCode));
            } else {
                ua.advance(step.advanceMs);
            }
        }
    }

    bool inBag(const TransactionBase& transaction) {
        return ua.bag.getTransaction(transaction.typeName(), transaction.id()) != nullptr;
    }

    FakeTransactionUa ua;
    // Declared after ua, whose logger it uses; members are built in this order.
    EventRecorder recorder{ua.messages.logger()};
};

TEST_F(ClientTransactionTest, SendWritesViaWithOwnBranchAndRegisters) {
    auto bye = NonInviteClientTransaction::create(ua, ua.transport(), request(SipMethod::BYE),
                                                  recorder.handlers);
    auto invite = InviteClientTransaction::create(ua, ua.transport(), request(SipMethod::INVITE),
                                                  recorder.handlers);
    bye->send();
    invite->send();

    ASSERT_EQ(ua.sent().size(), 2u);
    // An INVITE branch has to end in seven zeros, while this pattern accepts any digits after
    // z9hG4bK. The line breaks at both ends keep further Via parameters from slipping in.
    const std::regex nonInviteVia(
        "\r\nVia: SIP/2\\.0/WSS abcdefghijkl\\.invalid;branch=z9hG4bK\\d+\r\n");
    const std::regex inviteVia(
        "\r\nVia: SIP/2\\.0/WSS abcdefghijkl\\.invalid;branch=z9hG4bK\\d*0000000\r\n");
    EXPECT_TRUE(std::regex_search(ua.sent()[0], nonInviteVia)) << ua.sent()[0];
    EXPECT_TRUE(std::regex_search(ua.sent()[1], inviteVia)) << ua.sent()[1];
    // The branch on the wire is the transaction's id, which is what ties a response back to it.
    EXPECT_NE(ua.sent()[0].find(";branch=" + bye->id() + "\r\n"), std::string::npos);
    EXPECT_NE(bye->id(), invite->id());
    // Both are reported to the user agent once, in the order they were made.
    EXPECT_EQ(ua.created, (Strings{bye->id(), invite->id()}));
    EXPECT_TRUE(inBag(*bye));
    EXPECT_TRUE(inBag(*invite));
}

struct ScriptCase {
    const char* name;
    std::vector<Step> script;
    Strings events;  // the transaction's state changes and what reached the handlers, in order
    // Whether the transaction ended within the script; if not, it must still be in the bag.
    bool destroyed;
};

void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

// Sends a request through a new `Transaction`, plays the case's script against it and checks
// the events it reported and whether it ended.
template <typename Transaction>
class ClientScript : public ClientTransactionTest,
                     public ::testing::WithParamInterface<ScriptCase> {
protected:
    void runScript(SipMethod method) {
        const ScriptCase& c = GetParam();
        auto transaction =
            Transaction::create(ua, ua.transport(), request(method), recorder.handlers);
        // Has to come before send(), which sets the first state; otherwise TRYING or CALLING would
        // be missing from the list.
        recorder.watch(*transaction);
        transaction->send();
        play(*transaction, c.script);

        EXPECT_EQ(recorder.events, c.events);
        // Being reported as destroyed and having left the bag must go together.
        EXPECT_EQ(!ua.destroyed.empty(), c.destroyed);
        EXPECT_EQ(inBag(*transaction), !c.destroyed);
    }
};

using NonInviteClientScript = ClientScript<NonInviteClientTransaction>;

TEST_P(NonInviteClientScript, FollowsStatesAndReportsOutcome) {
    runScript(SipMethod::OPTIONS);
}

// The final response completes the transaction at once, but TERMINATED needs wait(0), as the row
// without it shows. A 408 reaches the handlers as a timeout and not as a response. Timer F runs
// for 32000 ms from sending: at 31999 nothing has happened, and a 100 on the way doesn't stop it,
// while a 200 does. Each provisional repeats the PROCEEDING event, so 100 and 180 give two of
// them.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NonInviteClientScript,
    ::testing::Values(
        ScriptCase{"final_then_timer_k",
                   {respond(200), wait(0)},
                   {"state TRYING", "state COMPLETED", "response 200", "state TERMINATED"},
                   true},
        ScriptCase{"final_waits_for_next_loop_turn",
                   {respond(200)},
                   {"state TRYING", "state COMPLETED", "response 200"},
                   false},
        ScriptCase{"provisionals_then_final",
                   {respond(100), respond(180), respond(486), wait(0)},
                   {"state TRYING", "state PROCEEDING", "response 100", "state PROCEEDING",
                    "response 180", "state COMPLETED", "response 486", "state TERMINATED"},
                   true},
        ScriptCase{"408_is_a_timeout_without_the_response",
                   {respond(408), wait(0)},
                   {"state TRYING", "state COMPLETED", "timeout", "state TERMINATED"},
                   true},
        ScriptCase{"responses_after_the_final_are_ignored",
                   {respond(200), respond(200), respond(180), wait(0)},
                   {"state TRYING", "state COMPLETED", "response 200", "state TERMINATED"},
                   true},
        ScriptCase{"no_answer_times_out_by_timer_f", {wait(31999)}, {"state TRYING"}, false},
        ScriptCase{
            "timer_f_after_32_s",
            {respond(100), wait(32000)},
            {"state TRYING", "state PROCEEDING", "response 100", "state TERMINATED", "timeout"},
            true},
        ScriptCase{"a_final_response_cancels_timer_f",
                   {respond(200), wait(40000)},
                   {"state TRYING", "state COMPLETED", "response 200", "state TERMINATED"},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

using InviteClientScript = ClientScript<InviteClientTransaction>;

TEST_P(InviteClientScript, FollowsStatesAndReportsOutcome) {
    runScript(SipMethod::INVITE);
}

// A provisional stops timer B, so a ringing INVITE is still there after 92000 ms, whereas an
// unanswered one ends at 32000. Unlike in the other kind, PROCEEDING is reported once for several
// provisionals. A repeated rejection isn't reported, but a repeated 200 is passed on, since in SIP
// each copy of a 2xx needs an ACK from the transaction's user; 180 and 486 are ignored by then.
// ACCEPTED lasts 32000 ms, here 31999 and then 1.
INSTANTIATE_TEST_SUITE_P(
    Scripts, InviteClientScript,
    ::testing::Values(
        ScriptCase{"no_answer_times_out_by_timer_b",
                   {wait(32000)},
                   {"state CALLING", "state TERMINATED", "timeout"},
                   true},
        ScriptCase{"ringing_outlives_timer_b",
                   {respond(180), wait(32000), wait(60000)},
                   {"state CALLING", "state PROCEEDING", "response 180"},
                   false},
        ScriptCase{"second_provisional_stays_proceeding",
                   {respond(100), respond(183)},
                   {"state CALLING", "state PROCEEDING", "response 100", "response 183"},
                   false},
        ScriptCase{"rejected_after_ringing_ends_by_timer_d",
                   {respond(180), respond(486), wait(0)},
                   {"state CALLING", "state PROCEEDING", "response 180", "state COMPLETED",
                    "response 486", "state TERMINATED"},
                   true},
        ScriptCase{"retransmitted_rejection_gives_no_second_event",
                   {respond(486), respond(486), wait(0)},
                   {"state CALLING", "state COMPLETED", "response 486", "state TERMINATED"},
                   true},
        ScriptCase{"retransmitted_2xx_reaches_the_handlers_again",
                   {respond(180), respond(200), respond(200), respond(180), respond(486)},
                   {"state CALLING", "state PROCEEDING", "response 180", "state ACCEPTED",
                    "response 200", "response 200"},
                   false},
        ScriptCase{"accepted_ends_by_timer_m",
                   {respond(200), wait(31999), wait(1)},
                   {"state CALLING", "state ACCEPTED", "response 200", "state TERMINATED"},
                   true},
        ScriptCase{"codes_outside_100_to_699_are_ignored",
                   {respond(99), respond(700), wait(1000)},
                   {"state CALLING"},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTransactionTest, NonSuccessFinalResponseIsAcknowledgedOnEveryCopy) {
    auto invite = request(SipMethod::INVITE);
    // A route set on the INVITE must reappear in the ACK, so that it takes the same path.
    invite->setHeader("route", std::vector<std::string>{"<sip:edge.example.com;lr>"});
    auto transaction =
        InviteClientTransaction::create(ua, ua.transport(), invite, recorder.handlers);
    transaction->send();
    transaction->receiveResponse(486, makeResponse(ua.messages.logger(), 486));
    // A repeated 486 means that the peer may not have got the ACK, so it is sent again: one INVITE
    // and two ACKs make three messages.
    transaction->receiveResponse(486, makeResponse(ua.messages.logger(), 486));

    ASSERT_EQ(ua.sent().size(), 3u);
    const std::string& ack = ua.sent()[1];
    EXPECT_EQ(ack, ua.sent()[2]);
    EXPECT_EQ(ack.substr(0, ack.find("\r\n")), "ACK sip:bob@example.com SIP/2.0");
    // The ACK takes Via, and with it the branch, from the INVITE, so the peer can match the two.
    // To is the exception: it comes from the response, which added the tag peer7. The CSeq keeps
    // its number and changes its method.
    for (const std::string& line :
         Strings{"Route: <sip:edge.example.com;lr>", "Via: " + *invite->getHeader("via"),
                 "From: " + *invite->getHeader("from"), "To: <sip:bob@example.com>;tag=peer7",
                 "Call-ID: " + invite->call_id, "CSeq: " + std::to_string(invite->cseq) + " ACK"}) {
        EXPECT_NE(ack.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << ack;
    }
}

TEST_F(ClientTransactionTest, CancelIsSentOnlyOnceProceeding) {
    // cancel() is called on the request and not on the transaction, whose state decides whether a
    // CANCEL goes out.
    auto invite = std::make_shared<InitialOutgoingInviteRequest>(kBob, ua.messages);
    auto transaction =
        InviteClientTransaction::create(ua, ua.transport(), invite, recorder.handlers);
    transaction->send();

    invite->cancel("SIP;cause=480");  // still CALLING: nothing goes out
    EXPECT_EQ(ua.sent().size(), 1u);

    // SIP lets a CANCEL go out only after a provisional response, and this 180 is the first.
    transaction->receiveResponse(180, makeResponse(ua.messages.logger(), 180));
    invite->cancel("SIP;cause=480");
    ASSERT_EQ(ua.sent().size(), 2u);
    const std::string& cancel = ua.sent()[1];
    EXPECT_EQ(cancel.substr(0, cancel.find("\r\n")), "CANCEL sip:bob@example.com SIP/2.0");
    // The CANCEL repeats the INVITE's Via with its branch, so that the peer finds the request to
    // cancel; the argument of cancel() becomes the Reason header.
    for (const std::string& line :
         Strings{"Via: " + *invite->getHeader("via"), "From: " + *invite->getHeader("from"),
                 "To: " + *invite->getHeader("to"), "Call-ID: " + invite->call_id,
                 "CSeq: " + std::to_string(invite->cseq) + " CANCEL",
                 std::string("Reason: SIP;cause=480")}) {
        EXPECT_NE(cancel.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << cancel;
    }

    // The 487 ends the INVITE and is answered with an ACK, and advance(0) takes the transaction to
    // TERMINATED before the last cancel().
    transaction->receiveResponse(487, makeResponse(ua.messages.logger(), 487));
    ua.advance(0);
    invite->cancel(std::nullopt);  // terminated: nothing more
    EXPECT_EQ(ua.sentFirstLines(),
              (Strings{"INVITE sip:bob@example.com SIP/2.0", "CANCEL sip:bob@example.com SIP/2.0",
                       "ACK sip:bob@example.com SIP/2.0"}));
}

struct TransportErrorCase {
    const char* name;
    SipMethod method;
    // Played after sending, and only for an INVITE; the row with another method leaves it empty.
    std::vector<int> responsesFirst;
    Strings events;
    bool reported;  // the debug line and the handlers' event
};

void PrintTo(const TransportErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientTransportError : public ClientTransactionTest,
                             public ::testing::WithParamInterface<TransportErrorCase> {};

TEST_P(ClientTransportError, LostTransportEndsTheTransaction) {
    const TransportErrorCase& c = GetParam();
    // Held as the base type so that the checks below serve both kinds.
    std::shared_ptr<TransactionBase> transaction;
    if (c.method == SipMethod::INVITE) {
        auto invite = InviteClientTransaction::create(ua, ua.transport(), request(c.method),
                                                      recorder.handlers);
        recorder.watch(*invite);
        invite->send();
        for (int code : c.responsesFirst) {
            invite->receiveResponse(code, makeResponse(ua.messages.logger(), code));
        }
        transaction = invite;
    } else {
        auto other = NonInviteClientTransaction::create(ua, ua.transport(), request(c.method),
                                                        recorder.handlers);
        recorder.watch(*other);
        other->send();
        transaction = other;
    }
    ua.loseTransport();
    // Far beyond the 32000 ms of timers B and F, so one left running would add an event.
    ua.advance(100000);  // no timer of the transaction is left to fire

    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(ua.destroyed, Strings{transaction->id()});
    EXPECT_EQ(ua.bag.countTransactions(), 0u);
    EXPECT_EQ(
        ua.messages.logged(LogLevel::debug,
                           "transport error occurred, deleting transaction " + transaction->id()),
        c.reported);
}

// The order differs between the kinds: the non-INVITE transaction is TERMINATED before the
// handlers hear of the error, the INVITE transaction after. Once a 200 has been accepted, the loss
// ends the transaction without telling the handlers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientTransportError,
    ::testing::Values(TransportErrorCase{"non_invite_trying",
                                         SipMethod::MESSAGE,
                                         {},
                                         {"state TRYING", "state TERMINATED", "transport error"},
                                         true},
                      TransportErrorCase{"invite_proceeding",
                                         SipMethod::INVITE,
                                         {180},
                                         {"state CALLING", "state PROCEEDING", "response 180",
                                          "transport error", "state TERMINATED"},
                                         true},
                      TransportErrorCase{
                          "invite_accepted_reports_nothing",
                          SipMethod::INVITE,
                          {200},
                          {"state CALLING", "state ACCEPTED", "response 200", "state TERMINATED"},
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTransactionTest, RefusedSendIsATransportErrorAtOnce) {
    // With the socket closed each send is refused on the spot, so the errors come out of send()
    // itself, without a turn of the clock.
    ua.messages.socket->closed();
    auto invite = InviteClientTransaction::create(ua, ua.transport(), request(SipMethod::INVITE),
                                                  recorder.handlers);
    auto bye = NonInviteClientTransaction::create(ua, ua.transport(), request(SipMethod::BYE),
                                                  recorder.handlers);
    auto ack = AckClientTransaction::create(ua, ua.transport(), request(SipMethod::ACK),
                                            recorder.handlers);
    invite->send();
    bye->send();
    ack->send();

    // The recorder serves as the handlers here but watches no transaction, so state changes don't
    // appear.
    EXPECT_EQ(recorder.events, (Strings{"transport error", "transport error", "transport error"}));
    EXPECT_EQ(invite->state(), TransactionState::TERMINATED);
    EXPECT_EQ(bye->state(), TransactionState::TERMINATED);
    // An ACK transaction has no state, and as it stays out of the bag it isn't reported as
    // destroyed either.
    EXPECT_EQ(ack->state(), std::nullopt);
    EXPECT_EQ(ua.destroyed, (Strings{invite->id(), bye->id()}));
    EXPECT_TRUE(ua.messages.logged(LogLevel::debug,
                                   "transport error occurred for transaction " + ack->id()));
    // Longer than the 32000 ms of both timers, so one left running would have added a timeout.
    ua.advance(40000);
    EXPECT_EQ(recorder.events.size(), 3u);  // timers B and F were stopped
}

TEST_F(ClientTransactionTest, AckKeepsNoStateAndStaysOutOfTheBag) {
    auto ack = AckClientTransaction::create(ua, ua.transport(), request(SipMethod::ACK),
                                            recorder.handlers);
    ack->send();

    ASSERT_EQ(ua.sent().size(), 1u);
    EXPECT_NE(ua.sent()[0].find(";branch=" + ack->id() + "\r\n"), std::string::npos);
    EXPECT_TRUE(ack->id().ends_with("0000000"));
    EXPECT_EQ(ack->state(), std::nullopt);
    // Nothing answers an ACK, so there is no response that would have to be matched to it.
    EXPECT_TRUE(ua.created.empty());
    EXPECT_EQ(ua.bag.countTransactions(), 0u);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(ClientTransactionTest, TimerExpiryIsLoggedWithItsLetter) {
    auto invite = InviteClientTransaction::create(ua, ua.transport(), request(SipMethod::INVITE),
                                                  recorder.handlers);
    auto answered = NonInviteClientTransaction::create(ua, ua.transport(), request(SipMethod::BYE),
                                                       recorder.handlers);
    invite->send();
    answered->send();
    // Stops timer F, which would otherwise expire at the same moment as timer B.
    answered->receiveResponse(200, makeResponse(ua.messages.logger(), 200));
    ua.advance(32000);

    EXPECT_TRUE(
        ua.messages.logged(LogLevel::debug, "Timer B expired for transaction " + invite->id()));
    // Timer K has run by now, since it ends the BYE after its 200, but its expiry isn't logged.
    EXPECT_FALSE(ua.messages.logged(LogLevel::debug, "Timer K expired"));
    EXPECT_FALSE(ua.messages.logged(LogLevel::debug, "Timer F expired"));  // stopped by the 200
}

}  // namespace
}  // namespace ortane::testing
