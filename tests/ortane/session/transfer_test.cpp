// REFER transfers of a call: those we send with the progress the peer's NOTIFYs report, those
// the peer asks of us, which we follow and report on, and INVITEs that replace a call.
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/session/in_dialog_features.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A confirmed call that bob placed to us.
class TransferTest : public RtcSessionTest {
protected:
    // establishIncoming() plays the whole call in first, so each test starts on a confirmed call.
    // The session is kept now because session() gives the newest call: once a REFER from bob or a
    // replacing INVITE has made another one, `transferred` is the only handle left on the old
    // call.
    TransferTest() {
        std::tie(invite, ok) = establishIncoming();
        transferred = session();
    }

    // A request of bob's in the call, numbered after the last one.
    PeerRequest fromBob(std::string method) {
        // The number goes up before it is used, so the first request made here carries 2, the next
        // 3. NOTIFYs and REFERs share the count, which keeps bob's numbers rising within the
        // dialog whatever a test mixes.
        return inDialog(invite, ok, std::move(method), ++cseq);
    }

    // Whether the facade delivered the REFER state of a call.
    bool heardRefer() const {
        const Strings delivered = states();
        return std::ranges::find(delivered, "REFER") != delivered.end();
    }
    std::size_t filedTransfers() const {
        // Counts the transfers still waiting for their final NOTIFY. It is 1 after one REFER is
        // sent and back to 0 once that transfer has ended or its REFER has failed.
        return transferred->inDialogFeatures().transfers().referSubscriberCount();
    }

    PeerRequest invite;
    SentMessage ok;
    // The call being transferred, which is not always what session() gives later in a test.
    std::shared_ptr<RTCSession> transferred;
    std::int64_t cseq = 1;
};

// --- transfers we ask for

// Keeps, in order, the events of a transfer as short words.
struct TransferLog {
    // The listeners capture `this`, so a log must stay where it was built: a copy would share the
    // manager while the events still landed in the first one.
    explicit TransferLog(Logger& logger) : handlers(std::make_shared<EventManager>(logger)) {
        handlers->on<EventReferRequestSucceeded>(
            [this](const EventReferRequestSucceeded&) { heard.push_back("request succeeded"); });
        handlers->on<EventReferRequestFailed>([this](const EventReferRequestFailed& event) {
            // An event without a response is written as 0. A 403 from the peer reads "request
            // failed 403", while a REFER that timed out or was never sent reads "request failed
            // 0".
            heard.push_back(
                "request failed " +
                std::to_string(event.response ? event.response->status_code.value_or(0) : 0));
        });
        handlers->on<EventReferTrying>(
            [this](const EventReferTrying&) { heard.push_back("trying"); });
        handlers->on<EventReferProgress>(
            [this](const EventReferProgress&) { heard.push_back("progress"); });
        handlers->on<EventReferAccepted>([this](const EventReferAccepted& event) {
            heard.push_back("accepted " + event.status_line);
        });
        handlers->on<EventReferFailed>([this](const EventReferFailed& event) {
            heard.push_back("failed " + event.status_line);
        });
    }

    // Handed to refer() as its eventHandlers. A test can add listeners of its own to it, and they
    // run beside the ones above.
    std::shared_ptr<EventManager> handlers;
    Strings heard;
};

class SentTransferTest : public TransferTest {
protected:
    // Transfers the call to `target` and gives the REFER.
    SentMessage refer(const std::string& target, ReferOptions options = {}) {
        // Overwrites the handlers in the caller's options, so transfers made through this helper
        // all report to `log`.
        options.eventHandlers = log.handlers;
        // Assigned only when refer() returns, so a listener that runs inside the call still sees
        // the old value. A second transfer replaces the first one here, although both stay filed
        // with the session.
        subscriber = transferred->refer(target, options);
        SentMessage sent = peer.nextSent();
        EXPECT_EQ(sent.method(), "REFER");
        return sent;
    }
    // Bob's NOTIFY of the transfer with `body`; `id` is the Event "id", none to leave it out.
    PeerRequest notify(const std::string& body, std::optional<std::int64_t> id,
                       std::string event = "refer") {
        PeerRequest request = fromBob("NOTIFY");
        // With id 5 the line is "Event: refer;id=5", without one it is "Event: refer". The id to
        // give is the CSeq of the REFER, which is how a NOTIFY finds its transfer.
        request.headers.push_back("Event: " + event + (id ? ";id=" + std::to_string(*id) : ""));
        request.headers.push_back("Subscription-State: active;expires=60");
        request.headers.push_back("Content-Type: message/sipfrag;version=2.0");
        request.body = body;
        return request;
    }
    // What we answered to the NOTIFY.
    int answerTo(const PeerRequest& request) {
        peer.inject(request);
        return nextAfterTrying().status();
    }

    TransferLog log{peer.ua().logger()};
    std::shared_ptr<ReferSubscriber> subscriber;
};

TEST_F(SentTransferTest, ABlindTransferFollowsTheNotifiedProgressToItsEnd) {
    SentMessage sent = refer("carol");
    EXPECT_EQ(sent.header("Refer-To"), "<sip:carol@example.com>");
    EXPECT_EQ(sent.header("Referred-By"), "<sip:alice@example.com>");
    EXPECT_EQ(sent.header("Contact"), transferred->contact());
    // The subscriber is known by the CSeq of the REFER it sent, and the NOTIFYs below name it by
    // that number.
    EXPECT_EQ(subscriber->id(), sent.cseq());
    EXPECT_EQ(filedTransfers(), 1u);

    peer.reply(sent, 202);
    // Four NOTIFYs follow and all get a 200, but only three are heard. The body that holds no
    // status line is accepted and raises no event, and the transfer goes on after it.
    EXPECT_EQ(answerTo(notify("SIP/2.0 100 Trying", sent.cseq())), 200);
    EXPECT_EQ(answerTo(notify("SIP/2.0 180 Ringing\r\n", sent.cseq())), 200);
    EXPECT_EQ(answerTo(notify("not a status line", sent.cseq())), 200);
    // The blanks around the status line are cut off before it is reported, as the line break after
    // "180 Ringing" is ignored above.
    EXPECT_EQ(answerTo(notify("  SIP/2.0 200 OK  ", sent.cseq())), 200);
    EXPECT_EQ(log.heard,
              (Strings{"request succeeded", "trying", "progress", "accepted SIP/2.0 200 OK"}));
    EXPECT_EQ(filedTransfers(), 0u);
    // The 200 was final, so the transfer is no longer filed and a further NOTIFY for the same id
    // finds nothing.
    EXPECT_EQ(answerTo(notify("SIP/2.0 200 OK", sent.cseq())), 481);
}

TEST_F(SentTransferTest, AnAttendedTransferNamesTheDialogToReplaceAndHearsItsFailure) {
    ReferOptions options;
    options.replaces = ReplacesDialog{"a1b2", "t1", "f1"};
    SentMessage sent = refer("carol", options);
    // The dialog "a1b2;to-tag=t1;from-tag=f1" travels as a header inside the URI, so its ";" is
    // written %3B and its "=" %3D. Unescaped, they would be read as part of the URI itself.
    EXPECT_EQ(sent.header("Refer-To"),
              "<sip:carol@example.com?Replaces=a1b2%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>");
    peer.reply(sent, 202);
    // A final status other than a 2xx ends the transfer just as a success does. The 200 that comes
    // after it gets a 481 and adds nothing to the log.
    EXPECT_EQ(answerTo(notify("SIP/2.0 486 Busy Here", sent.cseq())), 200);
    EXPECT_EQ(log.heard, (Strings{"request succeeded", "failed SIP/2.0 486 Busy Here"}));
    EXPECT_EQ(answerTo(notify("SIP/2.0 200 OK", sent.cseq())), 481);
}

TEST_F(SentTransferTest, NotifiesAreRoutedByTheirEventAndId) {
    SentMessage first = refer("carol");
    // Without an id, the one transfer filed takes it.
    EXPECT_EQ(answerTo(notify("SIP/2.0 100 Trying", std::nullopt)), 200);
    EXPECT_EQ(log.heard, Strings{"trying"});

    // With two transfers filed, a NOTIFY without an id could belong to either, so it gets a 400
    // instead of going to one of them.
    SentMessage second = refer("dave");
    EXPECT_EQ(answerTo(notify("SIP/2.0 100 Trying", std::nullopt)), 400);
    EXPECT_EQ(answerTo(notify("SIP/2.0 180 Ringing", second.cseq())), 200);
    EXPECT_EQ(answerTo(notify("SIP/2.0 180 Ringing", second.cseq() + 10)), 481);
    // The id is that of a filed transfer, so it is the event package alone that brings the 489.
    EXPECT_EQ(answerTo(notify("SIP/2.0 100 Trying", first.cseq(), "dialog")), 489);
    PeerRequest eventless = notify("SIP/2.0 100 Trying", std::nullopt);
    eventless.headers.erase(eventless.headers.begin());
    EXPECT_EQ(answerTo(eventless), 400);
    // Just the two NOTIFYs answered with 200 were heard. Neither REFER was ever answered, which
    // shows that progress is taken before the 202 arrives.
    EXPECT_EQ(log.heard, (Strings{"trying", "progress"}));
}

TEST_F(SentTransferTest, AFailedReferIsReportedAndForgotten) {
    SentMessage rejected = refer("carol");
    peer.reply(rejected, 403);
    EXPECT_EQ(log.heard, Strings{"request failed 403"});
    EXPECT_EQ(filedTransfers(), 0u);

    refer("dave");
    // 32 s is 64 times SIP's default T1 of 500 ms, the time after which a request without an
    // answer is given up.
    peer.advance(32s);
    EXPECT_EQ(log.heard, (Strings{"request failed 403", "request failed 0"}));
    EXPECT_EQ(filedTransfers(), 0u);
    // A failed transfer costs only the transfer: the call it was asked for goes on.
    EXPECT_EQ(transferred->state(), RtcSessionState::confirmed);
}

TEST_F(SentTransferTest, AReferThatCannotBeSentIsReportedAtOnceAndNeverFiled) {
    peer.dropConnection();  // the call stays up while the transport reconnects
    ASSERT_EQ(transferred->state(), RtcSessionState::confirmed);
    log.handlers->on<EventReferRequestFailed>([this](const EventReferRequestFailed&) {
        EXPECT_EQ(subscriber, nullptr);  // still inside refer()
    });
    // Calls the session directly, as the fixture's refer() expects a REFER to have gone out. The
    // failure is raised before this call returns, which the listener above checks through the
    // still empty `subscriber`.
    subscriber = transferred->refer("carol", {.eventHandlers = log.handlers});
    EXPECT_EQ(log.heard, Strings{"request failed 0"});
    EXPECT_EQ(filedTransfers(), 0u);
}

TEST_F(SentTransferTest, AReferSentAgainWithCredentialsIsNotifiedUnderItsNewNumber) {
    SentMessage challenged = refer("carol");
    // The challenge is answered by a second REFER with a new CSeq and is not itself reported, so
    // "request succeeded" is the first word in the log.
    peer.reply(challenged, 407, {R"(Proxy-Authenticate: Digest realm="example.com", nonce="x")"});
    SentMessage again = peer.nextSent();
    ASSERT_EQ(again.method(), "REFER");
    // Were the two numbers equal, the check of the id below would pass even if the subscriber had
    // kept the old one.
    ASSERT_NE(again.cseq(), challenged.cseq());
    EXPECT_EQ(subscriber->id(), again.cseq());
    peer.reply(again, 202);
    EXPECT_EQ(answerTo(notify("SIP/2.0 200 OK", again.cseq())), 200);
    EXPECT_EQ(log.heard, (Strings{"request succeeded", "accepted SIP/2.0 200 OK"}));
}

TEST_F(SentTransferTest, OnlyAnEstablishedCallToASipAddressIsTransferred) {
    // The address has no host. This comes before the hang-up, so the exception is about the target
    // and not about the state of the call.
    EXPECT_THROW(transferred->refer("sip:carol@"), TypeError);
    call()->hangup();
    peer.loop.runPending();
    // On a call that has ended, refer() gives null and does not throw, so callers have to check
    // what they get.
    EXPECT_EQ(transferred->refer("carol"), nullptr);
}

// --- transfers bob asks of us

class ReceivedTransferTest : public TransferTest {
protected:
    // Bob's REFER to `referTo`; gives our answer.
    int askTransfer(const std::string& referTo) {
        PeerRequest refer = fromBob("REFER");
        refer.headers.push_back("Refer-To: " + referTo);
        refer.headers.push_back("Referred-By: <sip:bob@example.com>");
        // Kept because the NOTIFYs we send name the transfer by this number.
        referCSeq = refer.cseq;
        peer.inject(refer);
        return nextAfterTrying().status();
    }
    // The NOTIFYs, the INVITE of the new call, ... sent since, in order, by method.
    std::vector<SentMessage> sentSince() {
        // Queued work runs first, since part of what is sent only goes out from the loop. The
        // queue is then emptied, so each call gives what was sent since the one before and a test
        // can check the steps one by one.
        peer.loop.runPending();
        std::vector<SentMessage> sent;
        while (!peer.nothingSent()) {
            sent.push_back(peer.nextSent());
        }
        return sent;
    }
    // Gives a copy, so it can be used on the temporary that sentSince() returns. Answers are
    // skipped, and no match gives nullopt.
    static std::optional<SentMessage> first(const std::vector<SentMessage>& sent,
                                            const std::string& method) {
        for (const SentMessage& message : sent) {
            if (message.isRequest() && message.method() == method) {
                return message;
            }
        }
        return std::nullopt;
    }
    // "<status line> | <Subscription-State>" of a NOTIFY.
    static std::string report(const SentMessage& notify) {
        // A missing header leaves the part after the bar empty, so the comparison fails with
        // readable text.
        return notify.parsed->body + " | " + notify.header("Subscription-State").value_or("");
    }
    static Strings reports(const std::vector<SentMessage>& sent) {
        Strings out;
        for (const SentMessage& message : sent) {
            if (message.isRequest() && message.method() == "NOTIFY") {
                out.push_back(report(message));
            }
        }
        return out;
    }

    std::int64_t referCSeq = 0;
};

TEST_F(ReceivedTransferTest, AnAcceptedReferPlacesTheCallAndNotifiesEachOfItsSteps) {
    EXPECT_EQ(askTransfer("<sip:carol@example.com>"), 202);
    std::vector<SentMessage> sent = sentSince();
    std::optional<SentMessage> trying = first(sent, "NOTIFY");
    ASSERT_TRUE(trying);
    // The REFER is the first request bob sends after the call was set up, so its number is 2 and
    // the header reads "refer;id=2".
    EXPECT_EQ(trying->header("Event"), "refer;id=" + std::to_string(referCSeq));
    EXPECT_EQ(trying->header("Content-Type"), "message/sipfrag;version=2.0");
    // This report goes out before carol has answered at all. It is also the first sign to bob that
    // the subscription his REFER made is alive, for 300 s.
    EXPECT_EQ(report(*trying), "SIP/2.0 100 Trying | active;expires=300");
    EXPECT_TRUE(heardRefer());

    std::optional<SentMessage> newInvite = first(sent, "INVITE");
    ASSERT_TRUE(newInvite);
    EXPECT_EQ(newInvite->request().ruri->toString(), "sip:carol@example.com");
    EXPECT_FALSE(newInvite->header("Replaces"));

    peer.reply(*newInvite, 180, {kPeerContact});
    acceptCall(*newInvite);
    // Progress keeps the subscription active; the final status closes it in the same NOTIFY with
    // "terminated". Nothing is reported after that.
    EXPECT_EQ(reports(sentSince()), (Strings{"SIP/2.0 180 Ringing | active;expires=300",
                                             "SIP/2.0 200 OK | terminated;reason=noresource"}));
}

TEST_F(ReceivedTransferTest, ARejectedNewCallIsNotifiedAsTheFinalOutcome) {
    ASSERT_EQ(askTransfer("<sip:carol@example.com>"), 202);
    // Emptying the queue here also takes the "100 Trying" report away, so the list checked below
    // holds the final one alone.
    std::optional<SentMessage> newInvite = first(sentSince(), "INVITE");
    ASSERT_TRUE(newInvite);
    peer.reply(*newInvite, 486);
    EXPECT_EQ(reports(sentSince()),
              Strings{"SIP/2.0 486 Busy Here | terminated;reason=noresource"});
}

TEST_F(ReceivedTransferTest, ANewCallHungUpHereIsNotifiedAsTerminated) {
    ASSERT_EQ(askTransfer("<sip:carol@example.com>"), 202);
    ASSERT_TRUE(first(sentSince(), "INVITE"));
    // The new call has become the current one, so call() below hangs up that call and not bob's.
    ASSERT_NE(session(), transferred);
    call()->hangup();  // the new call, still unanswered
    EXPECT_EQ(reports(sentSince()),
              Strings{"SIP/2.0 487 Request Terminated | terminated;reason=noresource"});
}

TEST_F(ReceivedTransferTest, TheReplacesOfTheReferToGoesIntoTheNewInviteDecoded) {
    ASSERT_EQ(
        askTransfer("<sip:carol@example.com?Replaces=abc%40host%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"),
        202);
    std::optional<SentMessage> newInvite = first(sentSince(), "INVITE");
    ASSERT_TRUE(newInvite);
    // In the header the value stands unescaped: %40 became "@", %3B ";" and %3D "=". The request
    // URI in turn has lost its "?Replaces" part.
    EXPECT_EQ(newInvite->header("Replaces"), "abc@host;to-tag=t1;from-tag=f1");
    EXPECT_EQ(newInvite->request().ruri->toString(), "sip:carol@example.com");
}

TEST_F(ReceivedTransferTest, APeerThatRefusesOurNotifyHearsNoMore) {
    ASSERT_EQ(askTransfer("<sip:carol@example.com>"), 202);
    std::vector<SentMessage> sent = sentSince();
    // Refusing one NOTIFY ends the reporting. The 180 below would otherwise bring a "180 Ringing"
    // report, as it does for an accepted transfer.
    peer.reply(*first(sent, "NOTIFY"), 489);
    peer.reply(*first(sent, "INVITE"), 180, {kPeerContact});
    EXPECT_TRUE(reports(sentSince()).empty());
}

struct RefusedRefer {
    const char* name;
    // With nullopt the REFER carries no Refer-To line at all.
    std::optional<std::string> referTo;
    int status;
    // Why a Replaces was refused, as logged.
    std::string why;
};

// GoogleTest prints the parameter of a failing case through this function, found by its name and
// argument types, and would otherwise dump the bytes of the struct.
void PrintTo(const RefusedRefer& c, std::ostream* out) {
    *out << c.name;
}

class RefusedRefers : public ReceivedTransferTest,
                      public ::testing::WithParamInterface<RefusedRefer> {};

TEST_P(RefusedRefers, AreAnsweredAndNeitherFollowedNorNotified) {
    const RefusedRefer& c = GetParam();
    PeerRequest refer = fromBob("REFER");
    if (c.referTo) {
        refer.headers.push_back("Refer-To: " + *c.referTo);
    }
    peer.inject(refer);
    EXPECT_EQ(nextAfterTrying().status(), c.status);
    // Neither a NOTIFY nor an INVITE may follow the refusal, even after the queued work has run.
    EXPECT_TRUE(sentSince().empty());
    EXPECT_FALSE(heardRefer());
    if (!c.why.empty()) {
        EXPECT_TRUE(peer.logged(LogLevel::warning, "REFER refused: " + c.why));
    }
}

// Cases with an empty reason skip the log check. %0D%0A decodes to CR LF, and as the decoded value
// is written into a header of the new INVITE, a line break in it would begin a header line of its
// own. %C3%28 is not UTF-8, since C3 needs a continuation byte after it and 28 is none. "%20x%3Ay"
// adds " x:y" behind the from-tag, so the value no longer has the form of a dialog.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedRefers,
    ::testing::Values(
        RefusedRefer{"no Refer-To", std::nullopt, 400, ""},
        RefusedRefer{"sips", "<sips:carol@example.com>", 416, ""},
        RefusedRefer{
            "header lines in Replaces",
            "<sip:carol@example.com?Replaces=a%3Bto-tag%3Dt%3Bfrom-tag%3Df%0D%0AX-Evil%3A%201>",
            400, "Replaces holds control characters"},
        RefusedRefer{"a line feed alone",
                     "<sip:carol@example.com?Replaces=a%0A%3Bto-tag%3Dt%3Bfrom-tag%3Df>", 400,
                     "Replaces holds control characters"},
        RefusedRefer{"Replaces without tags", "<sip:carol@example.com?Replaces=abc%40host>", 400,
                     "Replaces names no dialog"},
        RefusedRefer{"Replaces with more behind it",
                     "<sip:carol@example.com?Replaces=a%3Bto-tag%3Dt%3Bfrom-tag%3Df%20x%3Ay>", 400,
                     "Replaces names no dialog"},
        RefusedRefer{"Replaces not UTF-8",
                     "<sip:carol@example.com?Replaces=a%C3%28%3Bto-tag%3Dt%3Bfrom-tag%3Df>", 400,
                     "Replaces is not well-formed"},
        RefusedRefer{
            "two Replaces",
            "<sip:carol@example.com?Replaces=a%3Bto-tag%3Dt%3Bfrom-tag%3Df&Replaces=b%3Bto-"
            "tag%3Dt%3Bfrom-tag%3Df>",
            400, "more than one Replaces"}));

// --- an INVITE that replaces this call

TEST_F(TransferTest, AnInviteReplacingTheCallRingsAndEndsTheCallOnceAnswered) {
    PeerRequest replacing = incomingInvite();
    replacing.from = "<sip:carol@example.com>;tag=carol-tag";
    // A Call-ID and a branch of its own make this a new call, not a repeat of bob's INVITE. Only
    // the Replaces header ties it to the old one.
    replacing.callId = "carol-call-1";
    replacing.branch = "z9hG4bKcarol1";
    // The tags are named from our side: the to-tag is the one we put in our 200 to bob, the
    // from-tag is bob's. All three values have to match for the call to be found.
    replacing.headers.push_back("Replaces: peer-call-1;to-tag=" + ok.parsed->to_tag.value_or("") +
                                ";from-tag=bob-tag");
    ring(replacing);
    std::shared_ptr<RTCSession> replacement = session();
    ASSERT_NE(replacement, transferred);
    // Ringing alone does not touch the old call, so bob is still connected if carol's call is
    // never answered.
    EXPECT_EQ(transferred->state(), RtcSessionState::confirmed);

    SentMessage answered = answer();
    peer.inject(ackFor(replacing, answered));
    peer.loop.runPending();
    SentMessage bye = nextAfterTrying();
    EXPECT_EQ(bye.method(), "BYE");
    // Both calls are ours at this point; the Call-ID shows that the BYE goes to bob and not to
    // carol.
    EXPECT_EQ(bye.header("Call-ID"), "peer-call-1");
    EXPECT_EQ(replacement->state(), RtcSessionState::confirmed);
    EXPECT_TRUE(transferred->isEnded());
}

}  // namespace
}  // namespace ortane::testing
