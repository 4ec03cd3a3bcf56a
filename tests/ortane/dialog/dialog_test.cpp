/*
 * Drives Dialog objects from both sides of a call and checks their state, the requests they send
 * and the ones they refuse. UaFixture plays the network peer: inject() hands a message to the user
 * agent, takeSent() and nextSent() fetch what the agent sent, and reply() answers it. Most tests
 * begin with incomingCall(), which must run before session() is used because it creates the first
 * session. Requests inside the dialog then come from inCall() or go out through sendRequest(),
 * whose outcomes OwnerEvents turns into words. A UAC dialog is built directly on a RecordingOwner
 * from hand-written responses.
 */
#include "ortane/dialog/dialog.h"

#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/outgoing_request.h"
#include "tests/ortane/support/fake_call_session.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The expected phrase comes from the library's own table, so the tests compare with whatever it
// holds for 500. A missing phrase gives an empty string, and the expected line then ends after
// "500 ".
std::string serverError() {
    return std::string(reasonPhrase(500).value_or(""));
}

// A dialog owner that only keeps what reaches it.
class RecordingOwner final : public DialogOwner {
public:
    // Keeps a reference, so the user agent has to outlive the owner.
    explicit RecordingOwner(UA& ua) : ua_(ua) {}
    UA& ua() override { return ua_; }
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override {
        // One entry is the method and the sequence number, such as "INFO 5"; a request without a
        // sequence number is written with 0.
        received.push_back(request->method_name + " " + std::to_string(request->cseq.value_or(0)));
    }
    bool isEnded() const override { return false; }

    Strings received;

private:
    UA& ua_;
};

// Records the owner's events of in-dialog requests as short words.
struct OwnerEvents {
    // The handlers capture this, so the object has to stay where it was built for as long as a
    // request holding them can still finish. A copy would share the same manager and its events
    // would land in the first object's list.
    explicit OwnerEvents(Logger& logger) : handlers(std::make_shared<EventManager>(logger)) {
        handlers->on<EventOnSuccessResponse>([this](const EventOnSuccessResponse& event) {
            // Writes "success 200" for a 200; a response without a status code would show as 0.
            seen.push_back("success " + std::to_string(event.response->status_code.value_or(0)));
        });
        handlers->on<EventOnErrorResponse>([this](const EventOnErrorResponse& event) {
            seen.push_back("error " + std::to_string(event.response->status_code.value_or(0)));
        });
        handlers->on<EventOnDialogError>(
            [this](const EventOnDialogError&) { seen.push_back("dialog error"); });
        handlers->on<EventOnRequestTimeout>(
            [this](const EventOnRequestTimeout&) { seen.push_back("timeout"); });
        handlers->on<EventOnTransportError>(
            [this](const EventOnTransportError&) { seen.push_back("transport error"); });
        handlers->on<EventOnAuthenticated>(
            [this](const EventOnAuthenticated&) { seen.push_back("authenticated"); });
    }
    // Passed as eventHandlers to sendRequest(). It is shared, so one object can collect the
    // outcomes of several requests in the order they arrive.
    std::shared_ptr<EventManager> handlers;
    Strings seen;
};

class DialogTest : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so sessions is already valid although it is
    // declared after peer. The setting and the factory are put in place before connect(), so the
    // agent has both from its first moment on the connection.
    DialogTest() {
        peer.settings.register_ = false;
        peer.helper.setCallSessionFactory(sessions);
        peer.connect();
    }

    // The peer's INVITE, through the user agent to a session that makes a UAS dialog of it.
    Dialog& incomingCall() {
        PeerRequest invite;
        invite.method = "INVITE";
        // Two proxies in one header line: a UAS dialog keeps them in this order as its route set.
        // The Contact address becomes the remote target, which later requests use as their request
        // URI.
        invite.headers = {"Record-Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>",
                          "Contact: <sip:bob@192.0.2.7:5070;transport=ws>"};
        peer.inject(invite);
        // Throws away what the agent has sent so far, so that a later nextSent() or takeSent()
        // starts with the messages of the test itself.
        peer.takeSent();
        return *session().dialog;
    }
    // Valid after incomingCall() has run; before that the list is empty and front() has nothing to
    // return.
    FakeCallSession& session() { return *sessions->sessions.front(); }

    // A request of the peer inside the incoming call's dialog.
    static PeerRequest inCall(std::string method, std::int64_t cseq) {
        // Starts from the defaults of PeerRequest, the same ones the INVITE of incomingCall()
        // uses, and changes what an in-dialog request needs.
        PeerRequest r;
        r.method = std::move(method);
        // The tag the agent gave its own side. With it the Call-ID and both tags match the dialog
        // id; without it the request would not name this dialog.
        r.to += ";tag=alice-tag";
        r.cseq = cseq;
        // The counter makes the branch differ even when method and number repeat, as with two ACKs
        // numbered 1. With equal branches the second would look like a retransmission of the
        // first, and the dialog's own checks would not be what is tested. An example is
        // "z9hG4bK-ACK-1-7".
        r.branch =
            "z9hG4bK-" + r.method + "-" + std::to_string(cseq) + "-" + std::to_string(++branches_);
        return r;
    }
    // What the user agent answered to `request`, as status lines.
    Strings answersTo(const PeerRequest& request) {
        // Empties the outbox first, so the lines returned belong to this request and not to
        // earlier ones.
        peer.takeSent();
        peer.inject(request);
        Strings lines;
        for (const SentMessage& message : peer.takeSent()) {
            // Keeps the status lines alone; a test that needs a header of the answer has to inject
            // and take the messages itself.
            lines.push_back(message.firstLine());
        }
        return lines;
    }

    // A response of the peer as the user agent would have received it.
    std::shared_ptr<IncomingMessage> response(const std::string& text) {
        return parseMessage(text, peer.ua());
    }

    UaFixture peer;
    std::shared_ptr<FakeCallSessionFactory> sessions = std::make_shared<FakeCallSessionFactory>();
    // Shared by all tests of the process, so its value depends on which tests ran before; nothing
    // may rely on a particular number.
    static inline int branches_ = 0;
};

TEST_F(DialogTest, AnIncomingRequestMakesAUasDialog) {
    Dialog& dialog = incomingCall();
    // The parts are Call-ID, local tag and remote tag. The agent is the called side here, so its
    // own "alice-tag" comes second and the caller's "bob-tag" third.
    EXPECT_EQ(dialog.id(), (Dialog::Id{"peer-call-1", "alice-tag", "bob-tag"}));
    // The dialog is already confirmed although the test has not called accept() on the session.
    EXPECT_EQ(dialog.state(), DialogState::confirmed);
    EXPECT_EQ(dialog.local_uri().toString(), "sip:alice@example.com");
    EXPECT_EQ(dialog.remote_uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(dialog.remote_target().toString(), "sip:bob@192.0.2.7:5070;transport=ws");
    EXPECT_EQ(dialog.route_set(), (Strings{"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}));
    // Both numbers come from the INVITE, CSeq 1. The second is kept apart so that the ACK of that
    // INVITE can still be recognized after the first has moved on.
    EXPECT_EQ(dialog.remote_seqnum(), 1);
    EXPECT_EQ(dialog.ack_seqnum(), 1);
    // Stays empty until the agent sends its own first request in the dialog, which then picks the
    // starting number.
    EXPECT_FALSE(dialog.local_seqnum);
    EXPECT_EQ(peer.ua().dialogCount(), 1u);

    dialog.terminate();
    EXPECT_EQ(peer.ua().dialogCount(), 0u);
    // The id is written as its three parts joined without a separator.
    EXPECT_TRUE(peer.logged(LogLevel::debug, "dialog peer-call-1alice-tagbob-tag deleted"));
}

TEST_F(DialogTest, AResponseMakesAUacDialogThatConfirmsWithTheFinalRouteSet) {
    RecordingOwner owner(peer.ua());
    // Shared by the 180 and the 200, so both carry the same Call-ID and tags and belong to one
    // dialog. It ends with a line break, which lets further headers follow directly.
    const std::string head =
        "Via: SIP/2.0/WSS a.invalid;branch=z9hG4bK1\r\n"
        "From: <sip:alice@example.com>;tag=ours\r\nTo: <sip:bob@example.com>;tag=theirs\r\n"
        "Call-ID: out-1\r\nCSeq: 41 INVITE\r\nContact: <sip:bob@192.0.2.7>\r\n";
    auto ringing = response("SIP/2.0 180 Ringing\r\n" + head +
                            "Record-Route: <sip:p1;lr>\r\nRecord-Route: <sip:p2;lr>\r\n"
                            "Content-Length: 0\r\n\r\n");
    {
        // The inner block ends the dialog's life: its destructor has to take it out of the user
        // agent, which the count of 0 after the block confirms.
        Dialog dialog(owner, *ringing, DialogRole::UAC);
        EXPECT_EQ(dialog.id(), (Dialog::Id{"out-1", "ours", "theirs"}));
        EXPECT_EQ(dialog.id().toString(), "out-1ourstheirs");
        EXPECT_EQ(dialog.state(), DialogState::early);
        // The calling side reverses the recorded routes, also across separate header lines: p1, p2
        // becomes p2, p1.
        EXPECT_EQ(dialog.route_set(), (Strings{"<sip:p2;lr>", "<sip:p1;lr>"}));
        // The agent's own number is taken from the CSeq of the response, 41, while the peer has
        // not sent a request yet and so has no number.
        EXPECT_EQ(dialog.local_seqnum, 41);
        EXPECT_FALSE(dialog.remote_seqnum());

        auto ok = response("SIP/2.0 200 OK\r\n" + head +
                           "Record-Route: <sip:p3;lr>, <sip:p1;lr>\r\nContent-Length: 0\r\n\r\n");
        // The 200 replaces the early route set instead of adding to it: p3, p1 is reversed to p1,
        // p3 and p2 is gone. The dialog keeps its id, so the user agent still counts one.
        dialog.update(*ok, DialogRole::UAC);
        EXPECT_EQ(dialog.state(), DialogState::confirmed);
        EXPECT_EQ(dialog.route_set(), (Strings{"<sip:p1;lr>", "<sip:p3;lr>"}));
        EXPECT_EQ(peer.ua().dialogCount(), 1u);
    }
    EXPECT_EQ(peer.ua().dialogCount(), 0u);

    // The same response as the 180 above but without Contact, which would have supplied the remote
    // target.
    auto noContact = response(
        "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/WSS a.invalid;branch=z9hG4bK1\r\n"
        "From: <sip:alice@example.com>;tag=ours\r\nTo: <sip:bob@example.com>;tag=theirs\r\n"
        "Call-ID: out-1\r\nCSeq: 41 INVITE\r\nContent-Length: 0\r\n\r\n");
    // Caught by hand instead of with EXPECT_THROW, because the text of the error is checked as
    // well.
    try {
        Dialog dialog(owner, *noContact, DialogRole::UAC);
        ADD_FAILURE() << "made a dialog without Contact";
    } catch (const TypeError& failure) {
        EXPECT_STREQ(failure.what(), "unable to create a Dialog without Contact header field");
    }
}

TEST_F(DialogTest, ALowerSequenceNumberIsRefusedAndAnEqualOnePasses) {
    incomingCall();
    EXPECT_EQ(answersTo(inCall("INFO", 5)), Strings{});  // the session answers nothing itself
    // INFO 5 has raised the peer's number from 1 to 5, so 4 is too low. The 500 is sent without
    // the request reaching the session, which is why one BYE is listed below and not two.
    EXPECT_EQ(answersTo(inCall("BYE", 4)), Strings{"SIP/2.0 500 " + serverError()});
    EXPECT_EQ(answersTo(inCall("BYE", 5)), Strings{"SIP/2.0 200 OK"});
    EXPECT_EQ(session().receivedMethods(), (Strings{"INFO", "BYE"}));
}

TEST_F(DialogTest, TheLateAckOfTheInitialInvitePassesOnce) {
    incomingCall();
    session().accept();
    // INFO 2 overtakes the ACK and raises the peer's number to 2, so an ACK numbered 1 would
    // normally be too low. The first one passes because it matches the number of the initial
    // INVITE; the second finds that exception used up and is dropped.
    peer.inject(inCall("INFO", 2));
    peer.inject(inCall("ACK", 1));
    peer.inject(inCall("ACK", 1));
    EXPECT_EQ(session().receivedMethods(), (Strings{"INFO", "ACK"}));
}

TEST_F(DialogTest, CrossingOffersAreRefused) {
    Dialog& dialog = incomingCall();
    session().accept();
    // Completes the initial INVITE, and the outbox is then emptied so that nextSent() below
    // returns our re-INVITE.
    peer.inject(inCall("ACK", 1));
    peer.takeSent();

    // Our re-INVITE is waiting: the peer's crossing one gets 491.
    dialog.sendRequest(SipMethod::INVITE, {.body = std::string("v=0\r\n")});
    SentMessage ours = peer.nextSent();
    // The flag stays set until the final answer arrives. The peer's INVITE 2 therefore gets 491
    // and does not reach the session, and the 200 further down clears the flag again.
    EXPECT_TRUE(dialog.uac_pending_reply);
    EXPECT_EQ(answersTo(inCall("INVITE", 2)),
              (Strings{"SIP/2.0 100 Trying", "SIP/2.0 491 Request Pending"}));
    peer.reply(ours, 200, {"Contact: <sip:bob@192.0.2.7:5070;transport=ws>"});
    EXPECT_FALSE(dialog.uac_pending_reply);

    // The peer's offer is waiting for our answer: a second one gets 500 with Retry-After.
    PeerRequest first = inCall("UPDATE", 3);
    first.body = "v=0\r\n";
    // No answer appears because the fake session only records the request. That leaves the offer
    // open, which is the state the next request needs.
    EXPECT_EQ(answersTo(first), Strings{});
    EXPECT_TRUE(dialog.uas_pending_reply);
    PeerRequest second = inCall("INVITE", 4);
    // Done by hand instead of with answersTo(), since the Retry-After header is needed and not
    // just the status line.
    peer.takeSent();
    peer.inject(second);
    std::vector<SentMessage> answers = peer.takeSent();
    // Stops the test here if an answer is missing, because answers[1] is read next.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].firstLine(), "SIP/2.0 500 " + serverError());
    // A missing header becomes 0 and fails the lower bound; std::stoi on an empty string would
    // throw instead.
    const int retryAfter = std::stoi(answers[1].header("Retry-After").value_or("0"));
    EXPECT_GE(retryAfter, 1);
    EXPECT_LE(retryAfter, 10);
    // An UPDATE without a body is no offer.
    EXPECT_EQ(answersTo(inCall("UPDATE", 5)), Strings{});

    // Index 1 is UPDATE 3, the offer; index 0 is the ACK. Answering it clears the flag even though
    // UPDATE 5 is still unanswered.
    session().received[1]->reply(200);
    EXPECT_FALSE(dialog.uas_pending_reply);
    // The refused INVITE 2 and INVITE 4 are absent: both were answered before the session could
    // see them.
    EXPECT_EQ(session().receivedMethods(), (Strings{"ACK", "UPDATE", "UPDATE"}));
}

TEST_F(DialogTest, TheRemoteTargetFollowsAcceptedReinvitesAndAnsweredNotifies) {
    Dialog& dialog = incomingCall();
    session().accept();

    PeerRequest update = inCall("UPDATE", 2);
    update.headers = {"Contact: <sip:bob@198.51.100.1>"};
    peer.inject(update);
    // Even an accepted UPDATE leaves the remote target as the INVITE set it.
    session().received.back()->reply(200);
    EXPECT_EQ(dialog.remote_target().toString(), "sip:bob@192.0.2.7:5070;transport=ws");

    PeerRequest reinvite = inCall("INVITE", 3);
    reinvite.headers = {"Contact: <sip:bob@198.51.100.2>"};
    peer.inject(reinvite);
    // The new Contact does not count while the re-INVITE is unanswered; the 200 that follows makes
    // the switch to 198.51.100.2.
    EXPECT_EQ(dialog.remote_target().toString(), "sip:bob@192.0.2.7:5070;transport=ws");
    session().received.back()->reply(200);
    EXPECT_EQ(dialog.remote_target().toString(), "sip:bob@198.51.100.2");

    PeerRequest notify = inCall("NOTIFY", 4);
    notify.headers = {"Contact: <sip:bob@198.51.100.3>", "Event: refer"};
    peer.inject(notify);
    // For a NOTIFY the status does not matter: the target moves although the session refuses it
    // with 481.
    session().received.back()->reply(481);
    EXPECT_EQ(dialog.remote_target().toString(), "sip:bob@198.51.100.3");
}

TEST_F(DialogTest, SendsInsideTheDialogAlongTheRouteSet) {
    Dialog& dialog = incomingCall();
    OwnerEvents owner(peer.ua().logger());

    dialog.sendRequest(SipMethod::INFO,
                       {.extraHeaders = {"X-Test: 1"}, .eventHandlers = owner.handlers});
    SentMessage info = peer.nextSent();
    // The request URI is the remote target from the peer's Contact; the proxies appear in the
    // Route headers, in route set order.
    EXPECT_EQ(info.firstLine(), "INFO sip:bob@192.0.2.7:5070;transport=ws SIP/2.0");
    EXPECT_EQ(info.headers("Route"),
              (Strings{"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}));
    // To and From swap sides compared with the peer's INVITE: our requests name Bob with his tag
    // as To, and Alice with the tag our side gave as From.
    EXPECT_EQ(info.header("To"), "<sip:bob@example.com>;tag=bob-tag");
    EXPECT_EQ(info.header("From"), "\"Alice\" <sip:alice@example.com>;tag=alice-tag");
    EXPECT_EQ(info.header("Call-ID"), "peer-call-1");
    EXPECT_EQ(info.header("X-Test"), "1");
    // The first request of a UAS dialog starts from a random number.
    EXPECT_GE(info.cseq(), 1);
    // Later numbers are checked relative to this one, since its exact value differs from run to
    // run.
    EXPECT_LE(info.cseq(), 10000);
    peer.reply(info, 200);

    dialog.sendRequest(SipMethod::INVITE, {.eventHandlers = owner.handlers});
    SentMessage reinvite = peer.nextSent();
    EXPECT_EQ(reinvite.cseq(), info.cseq() + 1);
    // An ACK repeats the number of the INVITE it belongs to instead of taking a new one, so with
    // INFO at n both the re-INVITE and its ACK carry n + 1.
    auto ack = dialog.createRequest(SipMethod::ACK, {}, std::nullopt);
    EXPECT_EQ(ack->cseq, reinvite.cseq());
    // The re-INVITE has had no answer yet, so the INFO's 200 is the one outcome recorded.
    EXPECT_EQ(owner.seen, Strings{"success 200"});
}

struct OutcomeCase {
    const char* name;
    SipMethod method;
    int status;  // 0: no answer within the transaction's time
    Strings seen;
};

// GoogleTest finds this by name and prints the case with it; the tests themselves are numbered
// because no name generator is given.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class InDialogOutcome : public DialogTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(InDialogOutcome, ReachesTheOwnerTranslated) {
    const OutcomeCase& c = GetParam();
    Dialog& dialog = incomingCall();
    OwnerEvents owner(peer.ua().logger());
    dialog.sendRequest(c.method, {.eventHandlers = owner.handlers});
    SentMessage sent = peer.nextSent();
    if (c.status == 0) {
        // SIP gives a transaction 64 times T1 to finish, and with the default T1 of 500 ms that is
        // 32 seconds. The fixture moves its clock, so the test does not wait.
        peer.advance(32s);
    } else {
        // A provisional answer first: it must leave no entry, since the whole list is compared
        // below.
        peer.reply(sent, 180);
        peer.reply(sent, c.status);
    }
    EXPECT_EQ(owner.seen, c.seen);
}

// The meaning of a status depends on the method. 481 ends as a dialog error for both BYE and INFO,
// while 408 is a dialog error for INVITE but a timeout for BYE, the same word as when no answer
// comes. 486 stays a plain error response.
INSTANTIATE_TEST_SUITE_P(
    Responses, InDialogOutcome,
    ::testing::Values(
        OutcomeCase{"busy", SipMethod::INVITE, 486, {"error 486"}},
        OutcomeCase{"bye of a gone dialog", SipMethod::BYE, 481, {"dialog error"}},
        OutcomeCase{"info of a gone dialog", SipMethod::INFO, 481, {"dialog error"}},
        OutcomeCase{"reinvite timed out by the peer", SipMethod::INVITE, 408, {"dialog error"}},
        OutcomeCase{"bye timed out by the peer", SipMethod::BYE, 408, {"timeout"}},
        OutcomeCase{"bye never answered", SipMethod::BYE, 0, {"timeout"}}));

TEST_F(DialogTest, AChallengedInDialogRequestKeepsTheSequenceInStep) {
    Dialog& dialog = incomingCall();
    OwnerEvents owner(peer.ua().logger());
    dialog.sendRequest(SipMethod::BYE, {.eventHandlers = owner.handlers});
    SentMessage bye = peer.nextSent();
    // The challenge is dealt with inside the dialog: the request goes out again with credentials,
    // and the owner hears "authenticated" instead of an error.
    peer.reply(bye, 407, {R"(Proxy-Authenticate: Digest realm="example.com", nonce="x")"});
    SentMessage resent = peer.nextSent();
    EXPECT_EQ(resent.cseq(), bye.cseq() + 1);
    EXPECT_TRUE(resent.header("Proxy-Authorization"));
    // The dialog has to adopt the number used for the repeat. If it stayed at n while the repeat
    // went out with n + 1, the INFO below would use n + 1 a second time instead of n + 2.
    EXPECT_EQ(dialog.local_seqnum, resent.cseq());
    peer.reply(resent, 200);
    EXPECT_EQ(owner.seen, (Strings{"authenticated", "success 200"}));

    dialog.sendRequest(SipMethod::INFO);
    EXPECT_EQ(peer.nextSent().cseq(), resent.cseq() + 1);
}

}  // namespace
}  // namespace ortane::testing
