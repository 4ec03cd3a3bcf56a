// DTMF tones of a call, in the media and by INFO, the queue that spaces them, and the INFO
// requests a call receives.
#include "ortane/session/dtmf.h"

#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/message/parser.h"
#include "ortane/session/in_dialog_features.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "tests/ortane/support/fake_in_dialog_session.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {

using Insertion = FakeDtmfSender::Insertion;

// Found by argument-dependent lookup, next to the fake.
inline bool operator==(const Insertion& a, const Insertion& b) {
    return a.tones == b.tones && a.durationMs == b.durationMs &&
           a.interToneGapMs == b.interToneGapMs;
}

// GoogleTest prints a value through PrintTo when it finds one, so a failed comparison shows an
// insertion as "1/100/50" instead of raw bytes.
inline void PrintTo(const Insertion& insertion, std::ostream* out) {
    *out << insertion.tones << "/" << insertion.durationMs << "/" << insertion.interToneGapMs;
}

namespace {

using namespace std::chrono_literals;

// A confirmed incoming call whose tones travel as telephone events.
class Rfc2833DtmfTest : public RtcSessionTest {
protected:
    // The mode goes into the settings through the base class, so it is in place before the call is
    // set up. The sender is fetched after establishIncoming(), since front() needs a session that
    // already has one.
    Rfc2833DtmfTest()
        : RtcSessionTest([](UaSettings& settings) { settings.dtmfMode = DtmfMode::RFC2833; }) {
        establishIncoming();
        audioSender_ = std::static_pointer_cast<FakeRtpSender>(session()->senders().front());
    }

    // The reference points into the kept sender, so it stays valid after a hang-up.
    FakeDtmfSender& audio() { return audioSender_->dtmfSender; }
    // The tones handed to the media engine so far, run together.
    std::string tonesSent() {
        std::string tones;
        for (const Insertion& insertion : audio().insertions) {
            tones += insertion.tones;
        }
        return tones;
    }

private:
    // Kept: the sender outlives the connection that a hang-up closes.
    std::shared_ptr<FakeRtpSender> audioSender_;
};

TEST_F(Rfc2833DtmfTest, TonesLeaveOneIntervalApartAndACommaPausesTwoSeconds) {
    // One interval is 100 + 50 = 150 ms, and the comma adds 2000 ms, so "2" is due 2150 ms after
    // "1". The two advances of 2149 ms and 1 ms pin that moment to the millisecond.
    DtmfOptions options{.duration = 100, .interToneGap = 50};
    session()->sendDTMF("1,2", options);
    EXPECT_EQ(tonesSent(), "");  // nothing before the loop turns
    peer.loop.runPending();
    EXPECT_EQ(audio().insertions, (std::vector<Insertion>{{"1", 100, 50}}));
    peer.advance(2149ms);
    EXPECT_EQ(tonesSent(), "1");
    peer.advance(1ms);
    EXPECT_EQ(tonesSent(), "12");
}

// A row keeps what the media engine is told (sent) apart from the timing of the queue (apart),
// because the two need not agree: a tone asked for at 20 ms is inserted at 70 ms.
struct Spacing {
    const char* name;
    DtmfOptions given;
    Insertion sent;      // the first tone, with the clamped values
    std::int64_t apart;  // ms between the two tones
};

void PrintTo(const Spacing& c, std::ostream* out) {
    *out << c.name;
}

class DtmfSpacing : public Rfc2833DtmfTest, public ::testing::WithParamInterface<Spacing> {};

TEST_P(DtmfSpacing, UsesTheValuesAsGivenForTheIntervalAndWritesTheClampedOnesBack) {
    const Spacing& c = GetParam();
    // sendDTMF() writes the clamped values into its argument, so the constant parameter is copied
    // first and c.given keeps the values as asked for.
    DtmfOptions options = c.given;
    session()->sendDTMF("34", options);
    EXPECT_EQ(options.duration, c.sent.durationMs);
    EXPECT_EQ(options.interToneGap, c.sent.interToneGapMs);
    peer.loop.runPending();
    EXPECT_EQ(audio().insertions, std::vector<Insertion>{c.sent});
    // Checks both sides of the due time: one millisecond early the second tone must still be
    // waiting, and at the exact interval it must have left.
    peer.advance(std::chrono::milliseconds(c.apart - 1));
    EXPECT_EQ(tonesSent(), "3");
    peer.advance(1ms);
    EXPECT_EQ(tonesSent(), "34");
}

// Without sendInterval the interval is duration plus gap before clamping: 100 + 500 = 600 by
// default, and 20 + 10 = 30 in "raised", although 70 and 50 are what the engine gets. A given
// sendInterval replaces the sum: "lowered" waits 500 ms, not 107000, while its duration drops to
// 6000 and its gap stays at 100000.
INSTANTIATE_TEST_SUITE_P(
    Options, DtmfSpacing,
    ::testing::Values(Spacing{"defaults", {}, {"3", 100, 500}, 600},
                      Spacing{"raised", {.duration = 20, .interToneGap = 10}, {"3", 70, 50}, 30},
                      Spacing{"lowered, the gap unbounded",
                              {.duration = 7000, .interToneGap = 100000, .sendInterval = 500},
                              {"3", 6000, 100000},
                              500},
                      Spacing{"interval", {.sendInterval = 250}, {"3", 100, 500}, 250}));

TEST_F(Rfc2833DtmfTest, LettersPassInEitherCaseAndLeaveUpperCase) {
    // Six tones at 100 ms need five intervals, 500 ms in all, so the second that is advanced below
    // covers the whole string.
    DtmfOptions options{.sendInterval = 100};
    call()->sendDTMF("a#bR*d", options);
    peer.loop.runPending();
    peer.advance(1s);
    EXPECT_EQ(tonesSent(), "A#BR*D");
}

// "12x" starts with two good tones, so finding nothing queued afterwards shows that the whole
// string is checked before its first tone is taken. The error is thrown from the call itself, with
// no turn of the loop.
TEST_F(Rfc2833DtmfTest, BadTonesAreRefusedAtOnceAndNothingIsQueued) {
    const DtmfQueue& queue = session()->inDialogFeatures().dtmfQueue();
    for (const std::string tones : {"12x", "", "1 2", "e"}) {
        DtmfOptions options;
        try {
            session()->sendDTMF(tones, options);
            ADD_FAILURE() << "accepted " << tones;
        } catch (const TypeError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid tones: " + tones);
        }
    }
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_FALSE(queue.busy());
}

TEST_F(Rfc2833DtmfTest, TonesQueuedBeforeAHangUpAreDropped) {
    DtmfOptions options;
    // The first tone leaves when the loop turns; "2" and "3" would follow after 600 and 1200 ms.
    // Advancing five seconds goes well past both, so tones left in the queue would show up in
    // tonesSent().
    session()->sendDTMF("123", options);
    peer.loop.runPending();
    call()->hangup();
    peer.advance(5s);
    EXPECT_EQ(tonesSent(), "1");
    EXPECT_FALSE(session()->inDialogFeatures().dtmfQueue().busy());
}

// A peer whose description accepted no telephone event (a SIP phone that offers none) gets its
// tones by INFO instead, with the duration asked for.
TEST_F(Rfc2833DtmfTest, TonesGoByInfoWhenThePeerAcceptedNoTelephoneEvent) {
    // The fake now reports that it cannot insert tones, though the configured mode is still
    // RFC2833. The choice between media and INFO therefore depends on the sender at the time of
    // sending, not on the setting alone.
    audio().canInsert = false;
    // sendInterval spaces INFO requests as well: the second is due 300 ms after the first, not 120
    // + 500 = 620 ms.
    DtmfOptions options{.duration = 120, .sendInterval = 300};
    session()->sendDTMF("4#", options);
    peer.loop.runPending();
    for (const char* body : {"Signal=4\r\nDuration=120", "Signal=#\r\nDuration=120"}) {
        SentMessage info = peer.nextSent();
        ASSERT_EQ(info.method(), "INFO");
        EXPECT_EQ(info.header("Content-Type"), "application/dtmf-relay");
        EXPECT_EQ(info.parsed->body, body);
        // The INFO is answered before time moves on, so no request is left pending that could
        // later time out and end the call.
        peer.reply(info, 200);
        peer.advance(300ms);
    }
    EXPECT_TRUE(audio().insertions.empty());
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
}

using DtmfStateTest = RtcSessionTest;

TEST_F(DtmfStateTest, TonesNeedAConfirmedCallAndTheStateIsCheckedFirst) {
    placeCall();
    ASSERT_EQ(session()->state(), RtcSessionState::inviteSent);
    DtmfOptions options;
    try {
        // The string is wrong too, as a space is no tone. Were the tones checked before the state,
        // a TypeError would get past the handler below and fail the test.
        session()->sendDTMF("bad tones", options);
        ADD_FAILURE() << "no error";
    } catch (const InvalidStateError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid status: RtcSessionState.inviteSent");
    }
}

// --- tones by INFO, end to end

class InfoDtmfTest : public RtcSessionTest {
protected:
    // The INVITE and its 200 are kept because inDialog() builds later requests of the same call
    // from them.
    InfoDtmfTest() { std::tie(invite, ok) = establishIncoming(); }

    // Sends one tone and gives the INFO that carries it.
    SentMessage sendTone(const std::string& tone) {
        DtmfOptions options;
        session()->sendDTMF(tone, options);
        // Even a lone tone waits for the loop, so without this turn there would be no INFO to
        // fetch.
        peer.loop.runPending();
        SentMessage info = peer.nextSent();
        EXPECT_EQ(info.method(), "INFO");
        return info;
    }

    PeerRequest invite;
    SentMessage ok;
};

TEST_F(InfoDtmfTest, AToneTravelsAsADtmfRelayBodyAndIsAnnouncedWithoutRequest) {
    std::vector<std::shared_ptr<const IncomingRequest>> announced;
    // Collects the request pointer rather than a mere count: a null one marks a tone that we sent,
    // while a received tone carries its INFO.
    session()->on<EventNewDTMF>(
        [&](const EventNewDTMF& event) { announced.push_back(event.request); });
    SentMessage info = sendTone("5");
    EXPECT_EQ(info.header("Content-Type"), "application/dtmf-relay");
    EXPECT_EQ(info.parsed->body, "Signal=5\r\nDuration=100");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front(), nullptr);
    peer.reply(info, 200);
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
}

// An error answer still shows that the peer is there, so it costs the tone and not the call.
// Compare the next test, where silence ends the session.
TEST_F(InfoDtmfTest, ARefusedInfoIsLoggedAndTheCallGoesOn) {
    SentMessage info = sendTone("7");
    peer.reply(info, 486);
    EXPECT_TRUE(peer.logged(LogLevel::error, "Failed to send DTMF 7: the peer answered 486"));
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
}

TEST_F(InfoDtmfTest, AnUnansweredInfoEndsTheCall) {
    sendTone("9");
    // 32 s is 64 times SIP's default T1 of 500 ms, the time after which a non-INVITE request
    // without a final answer is given up. The session treats that as a lost call, sends BYE and
    // ends with cause 408.
    peer.advance(32s);
    EXPECT_EQ(nextAfterTrying().method(), "BYE");
    EXPECT_EQ(states().back(), "ENDED");
    EXPECT_EQ(endCause().status_code, 408);
}

struct ReceivedInfo {
    const char* name;
    // nullopt leaves the Content-Type header out altogether.
    std::optional<std::string> contentType;
    std::string body;
    int status;
    // Which event the session emits: "dtmf", "info" or none.
    std::string announced;
};

void PrintTo(const ReceivedInfo& c, std::ostream* out) {
    *out << c.name;
}

class ReceivedInfos : public InfoDtmfTest, public ::testing::WithParamInterface<ReceivedInfo> {};

TEST_P(ReceivedInfos, AreAnsweredAndAnnouncedByTheirContentType) {
    const ReceivedInfo& c = GetParam();
    // Stays empty when neither handler runs, which is what rows with an empty expectation compare
    // against.
    std::string announced;
    session()->on<EventNewDTMF>([&](const EventNewDTMF& event) {
        announced = "dtmf";
        EXPECT_NE(event.request, nullptr);
    });
    session()->on<EventNewInfo>([&](const EventNewInfo&) { announced = "info"; });
    PeerRequest info = inDialog(invite, ok, "INFO", 2);
    if (c.contentType) {
        info.headers.push_back("Content-Type: " + *c.contentType);
    }
    info.body = c.body;
    peer.inject(info);
    EXPECT_EQ(nextAfterTrying().status(), c.status);
    EXPECT_EQ(announced, c.announced);
}

// The type is matched without regard to case or parameters. A relay body that yields no tone, here
// because of the lower-case "signal", is still answered 200 but raises no event. With no type at
// all the answer is 415, even though the body would read as a tone.
INSTANTIATE_TEST_SUITE_P(
    ContentTypes, ReceivedInfos,
    ::testing::Values(ReceivedInfo{"relay", "application/dtmf-relay",
                                   "Signal=5\r\nDuration=160\r\n", 200, "dtmf"},
                      ReceivedInfo{"any case, parameters", "Application/DTMF-Relay;charset=x",
                                   "Signal=#", 200, "dtmf"},
                      ReceivedInfo{"unreadable relay", "application/dtmf-relay", "signal=5", 200,
                                   ""},
                      ReceivedInfo{"other", "text/plain", "hello", 200, "info"},
                      ReceivedInfo{"no type", std::nullopt, "Signal=5", 415, ""}));

// --- one tone, against a fake of its call

class DtmfToneTest : public ::testing::Test {
protected:
    // Registration is turned off before connecting, so the first message a test takes from
    // peer.nextSent() is the answer to its own INFO. The session comes last because it needs the
    // running UA.
    DtmfToneTest() {
        peer.settings.register_ = false;
        peer.connect();
        session = std::make_shared<FakeInDialogSession>(ua());
    }

    // A received dtmf-relay INFO with its server transaction.
    std::shared_ptr<IncomingRequest> relayInfo(const std::string& body) {
        // Builds the request as text and parses it back, so the DTMF under test gets its body from
        // the real parser. The transport is set before the server transaction is created, and that
        // transaction must exist before init_incoming() can answer.
        PeerRequest info;
        info.method = "INFO";
        info.to += ";tag=alice-tag";
        // The branch identifies a SIP transaction. The counter gives a new one for each INFO; a
        // repeated branch would look like a retransmission of the earlier request.
        info.branch = "z9hG4bKinfo" + std::to_string(++infos_);
        info.headers = {"Content-Type: application/dtmf-relay"};
        info.body = body;
        auto request = std::static_pointer_cast<IncomingRequest>(parseMessage(info.text(), ua()));
        request->transport = &ua().socketTransport();
        NonInviteServerTransaction::create(ua(), ua().socketTransport(), request);
        return request;
    }
    UA& ua() { return peer.ua(); }

    UaFixture peer;
    std::shared_ptr<FakeInDialogSession> session;

private:
    int infos_ = 0;
};

struct RelayBody {
    std::string body;
    // nullopt stands for a body from which no tone is read.
    std::optional<char> tone;
    int duration;
};

TEST_F(DtmfToneTest, AReceivedRelayGivesTheToneOfItsFirstLineAndTheDurationOfItsSecond) {
    // Duration falls back to 100 when it is missing or not readable, and at most four digits are
    // taken, so 12345 gives 1234. The two lines are read independently: "Signal=a" yields no tone,
    // yet its 200 is kept. Blanks are looser on the first line, where " \t=  *" still gives '*'.
    const RelayBody cases[] = {
        {"Signal= 5\r\nDuration= 160\r\n", '5', 160},
        {"Signal=#", '#', 100},
        {"Signal \t=  *\r\nDuration=12345", '*', 1234},
        {"Signal=1\r\nDuration=  20", '1', 100},  // one blank at most around its "="
        {"signal=5", std::nullopt, 100},
        {"Signal=a\r\nDuration=200", std::nullopt, 200},  // letters only upper-case
        {"", std::nullopt, 100},
    };
    int announced = 0;
    session->events.on<EventNewDTMF>([&](const EventNewDTMF&) { ++announced; });
    int expectedAnnouncements = 0;
    for (const RelayBody& c : cases) {
        // A new object for each body, so no tone or duration of the row before can show through.
        auto dtmf = std::make_shared<DTMF>(*session);
        auto request = relayInfo(c.body);
        dtmf->init_incoming(request);
        EXPECT_EQ(dtmf->tone(), c.tone) << c.body;
        EXPECT_EQ(dtmf->duration(), c.duration) << c.body;
        EXPECT_EQ(dtmf->request(), request);
        // Four of the seven bodies hold a tone and are announced. The answer does not depend on
        // that: a discarded body gets its 200 as well.
        expectedAnnouncements += c.tone ? 1 : 0;
        EXPECT_EQ(peer.nextSent().status(), 200) << c.body;
    }
    EXPECT_EQ(announced, expectedAnnouncements);
    EXPECT_TRUE(peer.logged(LogLevel::debug, "invalid INFO DTMF received, discarded"));
}

TEST_F(DtmfToneTest, SendingChecksTheCallStateByNumberAndTheToneExactly) {
    auto dtmf = std::make_shared<DTMF>(*session, DtmfMode::RFC2833);
    session->currentState = RtcSessionState::inviteSent;
    // The inner handler checks the text and throws again, so that EXPECT_THROW can still check the
    // type. DTMF::send() writes the state as a number, 1 here, where the session's sendDTMF()
    // writes its name.
    EXPECT_THROW(
        {
            try {
                dtmf->send("1");
            } catch (const InvalidStateError& error) {
                EXPECT_EQ(std::string(error.what()), "Invalid status: 1");
                throw;
            }
        },
        InvalidStateError);
    // Tones may already go out while the ACK is awaited, so from here on a refusal is due to the
    // tone.
    session->currentState = RtcSessionState::waitingForAck;
    // send() takes exactly one tone. The comma, a pause to the session's sendDTMF(), is refused
    // here because pauses belong to the queue.
    for (const std::string tone : {"12", "", "x", ","}) {
        EXPECT_THROW(dtmf->send(tone), TypeError) << tone;
    }
    // No loop turn is needed: a single DTMF inserts its tone at once, in upper case and with the
    // default 100 and 500.
    dtmf->send("c");
    EXPECT_EQ(dtmf->tone(), 'C');
    EXPECT_EQ(session->audio.insertions, (std::vector<Insertion>{{"C", 100, 500}}));

    // Without an audio sender nothing is sent, and nothing reported.
    session->hasAudio = false;
    dtmf->send("2");
    EXPECT_EQ(session->audio.insertions.size(), 1u);
}

TEST_F(DtmfToneTest, TheAnswerToAnInfoIsReportedOnTheToneAndItsHandlers) {
    // A second place to listen, passed in through the options. It must hear a failure alongside
    // the listeners on the tone itself.
    auto handlers = std::make_shared<EventManager>(ua().logger());
    int handlerFailures = 0;
    handlers->on<EventOnFialed>([&](const EventOnFialed&) { ++handlerFailures; });
    std::vector<std::string> heard;
    auto dtmf = std::make_shared<DTMF>(*session, DtmfMode::INFO);
    dtmf->on<EventSucceeded>([&](const EventSucceeded&) { heard.push_back("succeeded"); });
    dtmf->on<EventOnFialed>([&](const EventOnFialed&) { heard.push_back("failed"); });
    dtmf->on<EventCallFailed>([&](const EventCallFailed& event) {
        // A cause without a status would show as "call failed 0" and break the comparison below,
        // rather than throw inside the handler.
        heard.push_back("call failed " + std::to_string(event.cause.status_code.value_or(0)));
        EXPECT_EQ(event.originator, Originator::remote);
    });

    DtmfOptions options{
        .duration = 250, .extraHeaders = {"X-Tone: yes"}, .eventHandlers = handlers};
    dtmf->send("*", options);
    ASSERT_EQ(session->sent.size(), 1u);
    const auto& info = session->sent.front();
    EXPECT_EQ(info.method, SipMethod::INFO);
    // The caller's headers come first and the Content-Type is added after them.
    EXPECT_EQ(info.options.extraHeaders,
              (std::vector<std::string>{"X-Tone: yes", "Content-Type: application/dtmf-relay"}));
    EXPECT_EQ(info.options.body, "Signal=*\r\nDuration=250");

    // The fake session sends nothing, so the test plays the outcome by emitting on the handlers
    // that came with the last request.
    session->lastHandlers().emit(EventOnSuccessResponse{});
    auto refused = std::make_shared<IncomingResponse>(ua().logger());
    refused->status_code = 603;
    refused->reason_phrase = "Decline";
    EventOnErrorResponse error;
    error.response = refused;
    session->lastHandlers().emit(error);
    // The order matters: a refusal raises the plain failure first, then the event with the cause,
    // here 603 from the remote side.
    EXPECT_EQ(heard, (std::vector<std::string>{"succeeded", "failed", "call failed 603"}));
    EXPECT_EQ(handlerFailures, 1);
    // A refusal stays with the tone. The three outcomes below, where no answer arrived, are passed
    // to the session instead, which can then end the call.
    EXPECT_TRUE(session->failures.empty());

    session->lastHandlers().emit(EventOnRequestTimeout{});
    session->lastHandlers().emit(EventOnTransportError{});
    session->lastHandlers().emit(EventOnDialogError{});
    EXPECT_EQ(session->failures,
              (std::vector<std::string>{"timeout", "transport error", "dialog error"}));
}

}  // namespace
}  // namespace ortane::testing
