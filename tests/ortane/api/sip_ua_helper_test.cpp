/*
 * Exercises the helper from its settings down to the events its listener receives. UaFixture plays
 * the peer: the tests start or connect it, take what was sent, inject answers and move its clock
 * by hand. The first tests cover starting, restarting and the answers given without a user agent
 * or a session factory. The later ones install a fake session factory, after which call events are
 * emitted by hand on the event managers and observed through the recorded listener events and the
 * state of the Call.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ortane/api/call.h"
#include "ortane/base/exceptions.h"
#include "ortane/event_manager/events.h"
#include "tests/ortane/support/fake_call_session.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class SipUaHelperTest : public ::testing::Test {
protected:
    UaFixture peer;
};

// One way to spoil the fixture's settings: `change` is applied just before start(), and `message`
// is both the text of the exception and the end of the logged error line.
struct StartFailure {
    const char* name;
    std::function<void(UaSettings&)> change;
    std::string message;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const StartFailure& c, std::ostream* out) {
    *out << c.name;
}

class FailedStart : public SipUaHelperTest, public ::testing::WithParamInterface<StartFailure> {};

// The exception is caught as std::exception because only its text is compared, whatever its type.
// The checks after the block run in either case and show that the failed start left no user agent,
// socket or listener event behind.
TEST_P(FailedStart, ReachesTheCallerAndNoUserAgentRuns) {
    const StartFailure& c = GetParam();
    c.change(peer.settings);
    try {
        peer.start();
        ADD_FAILURE() << "start() succeeded";
    } catch (const std::exception& failure) {
        EXPECT_EQ(std::string(failure.what()), c.message);
    }
    EXPECT_EQ(peer.helper.ua(), nullptr);
    EXPECT_TRUE(peer.webSockets.connections().empty());
    EXPECT_TRUE(peer.listener.events.empty());
    EXPECT_TRUE(peer.logged(LogLevel::error, "start() failed: " + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FailedStart,
    ::testing::Values(
        StartFailure{"no WebSocket address", [](UaSettings& s) { s.webSocketUrl.reset(); },
                     "Missing parameter: webSocketUrl"},
        StartFailure{"no transport type", [](UaSettings& s) { s.transportType.reset(); },
                     "Missing parameter: transport type"},
        StartFailure{"TCP", [](UaSettings& s) { s.transportType = TransportType::TCP; },
                     "the TCP transport is not available; use WS"},
        StartFailure{"plain WebSocket to another host",
                     [](UaSettings& s) { s.webSocketUrl = "ws://sip.example.com"; },
                     "Invalid argument: ws://sip.example.com"},
        StartFailure{"no address of record", [](UaSettings& s) { s.uri.reset(); },
                     "Missing parameter: uri"}));

TEST_F(SipUaHelperTest, ReportsTheTransportAndTheRegistration) {
    EXPECT_FALSE(peer.helper.connected());
    peer.start();
    EXPECT_TRUE(peer.helper.connecting());
    EXPECT_EQ(peer.connection().options.url, "wss://sip.example.com:5065");
    peer.open();
    EXPECT_TRUE(peer.helper.connected());
    SentMessage reg = peer.nextSent();
    // The answer carries the Contact of the REGISTER back, which is how a registrar confirms the
    // binding.
    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    EXPECT_TRUE(peer.helper.registered());
    EXPECT_EQ(peer.listener.events, (Strings{"transport CONNECTING", "transport CONNECTED",
                                             "registration REGISTERED 200 registered"}));
}

TEST_F(SipUaHelperTest, ASecondStartReplacesTheUserAgentAndSilencesTheOldOne) {
    peer.connectAndRegister();
    UA* first = peer.helper.ua();
    peer.start();  // the old one stops, sends its removing REGISTER and is gone
    EXPECT_NE(peer.helper.ua(), first);
    EXPECT_TRUE(peer.logged(LogLevel::warning, "UA instance already exist!"));
    peer.open();
    SentMessage reg = peer.nextSent();
    EXPECT_EQ(reg.header("Expires"), "0");  // the old user agent's removal went first
    reg = peer.nextSent();
    // Only the new agent's REGISTER is answered. With the default SIP timers the unanswered
    // removal would time out after 32 s, well within the 60 s advanced below.
    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    // Clearing the list here means that whatever appears in it later comes from after the new
    // registration.
    peer.listener.events.clear();

    // Nothing of the old user agent (the removal's time-out, its delayed close) runs any more.
    peer.advance(60s);
    EXPECT_EQ(peer.listener.events, Strings{});
    EXPECT_TRUE(peer.helper.registered());
}

TEST_F(SipUaHelperTest, WithoutAUserAgentNothingIsSentAndTheAnswersAreClear) {
    // Without a user agent call() reports failure by its return value, while subscribe() below
    // throws.
    EXPECT_FALSE(peer.helper.call("sip:bob@example.com"));
    EXPECT_TRUE(peer.logged(LogLevel::error, "Not connected, you will need to register."));

    // The outcome starts empty and the loop is not run, so the comparison also proves that the
    // callback was called before unregister() returned.
    std::optional<UnregisterOutcome> outcome;
    peer.helper.unregister([&](UnregisterOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, UnregisterOutcome::stopped);
    EXPECT_THROW(peer.helper.subscribe("sip:bob@example.com"), NotReadyError);
    peer.helper.stop();
    EXPECT_TRUE(peer.logged(LogLevel::warning, "ERROR: stop called but not started"));
}

TEST_F(SipUaHelperTest, ACallThatCannotBePlacedIsLoggedAndPassedOn) {
    // Without registration connecting sends no REGISTER, so the last check can demand that nothing
    // at all was sent.
    peer.settings.register_ = false;
    peer.connect();
    // The user agent is connected, but no session factory was installed, so the call fails with an
    // exception that is logged on its way to the caller.
    EXPECT_THROW(peer.helper.call("sip:bob@example.com"), std::exception);
    EXPECT_TRUE(peer.logged(LogLevel::error, "call() failed: call sessions are not available"));
    EXPECT_THROW(peer.helper.subscribe("sip:bob@example.com"), NotSupportedError);
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(SipUaHelperTest, BuildsVoiceOnlyAndVideoCallOptions) {
    peer.settings.iceServers = {IceServer{{"stun:stun.example.com:3478"}, {}, {}}};
    peer.settings.iceCandidatePoolSize = 2;
    peer.start();

    const CallOptions voice = peer.helper.buildCallOptions(true);
    EXPECT_TRUE(voice.audioOnly);
    EXPECT_TRUE(voice.mediaConstraints.audio);
    EXPECT_FALSE(voice.mediaConstraints.video);
    EXPECT_FALSE(voice.rtcOfferConstraints.offerToReceiveVideo);
    EXPECT_FALSE(voice.rtcAnswerConstraints.offerToReceiveVideo);
    EXPECT_EQ(voice.pcConfig.iceServers.at(0).urls, Strings{"stun:stun.example.com:3478"});
    EXPECT_EQ(voice.pcConfig.iceCandidatePoolSize, 2);
    EXPECT_EQ(voice.sessionTimersExpires, 120);
    EXPECT_TRUE(voice.eventHandlers->hasListeners<EventCallConfirmed>());

    const CallOptions video = peer.helper.buildCallOptions(false);
    // This has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(video.mediaConstraints.video);
    EXPECT_EQ(video.mediaConstraints.video->minWidth, "640");
    EXPECT_TRUE(video.rtcOfferConstraints.offerToReceiveVideo);
    // Each set of options gets its own event manager, so the handlers of one call do not hear the
    // events of another.
    EXPECT_NE(video.eventHandlers, voice.eventHandlers);
}

// Adds a fake session factory to a connected but unregistered user agent. `sessions` has a default
// initializer, so it already exists when the constructor body passes it on, and the factory is in
// place before the first call is placed or received.
class SipUaHelperCallTest : public SipUaHelperTest {
protected:
    SipUaHelperCallTest() {
        peer.helper.setCallSessionFactory(sessions);
        peer.settings.register_ = false;
        peer.connect();
    }

    std::shared_ptr<FakeCallSessionFactory> sessions = std::make_shared<FakeCallSessionFactory>();
};

TEST_F(SipUaHelperCallTest, PlacesACallWithTheCallersAdditions) {
    const bool placed = peer.helper.call(
        "sip:bob@example.com",
        {.voiceOnly = true, .headers = {"X-Attempt: 3"}, .customOptions = [](CallOptions& options) {
             // The callback receives options that are already filled in, and what it writes is
             // final: audio, which voice-only options switch on, ends up off.
             options.data.appAttempt = 3;
             options.mediaConstraints.audio = false;
         }});
    ASSERT_TRUE(placed);
    ASSERT_EQ(sessions->placedWith.size(), 1u);
    const CallOptions& options = sessions->placedWith.front();
    EXPECT_EQ(sessions->targets, Strings{"sip:bob@example.com"});
    EXPECT_EQ(options.extraHeaders, Strings{"X-Attempt: 3"});
    EXPECT_EQ(options.data.appAttempt, 3);
    EXPECT_FALSE(options.mediaConstraints.audio);
    EXPECT_FALSE(options.mediaConstraints.video);  // the facade's value stays
    EXPECT_EQ(peer.listener.events.back(), "call outgoing-1 CALL_INITIATION");
}

TEST_F(SipUaHelperCallTest, FollowsAnIncomingCallUntilItEnds) {
    PeerRequest invite;
    invite.method = "INVITE";
    invite.headers = {"Contact: <sip:bob@192.0.2.7>"};
    peer.inject(invite);
    ASSERT_EQ(peer.listener.calls.size(), 1u);
    // The test's own shared_ptr keeps the Call usable after the helper has dropped it from
    // calls().
    std::shared_ptr<Call> call = peer.listener.calls.front();
    EXPECT_EQ(call->direction(), Direction::incoming);
    const std::string id = call->id();

    // The session emits its events on its own event manager, which adopted the facade's handlers.
    EventManager& events = sessions->sessions.front()->eventManager();
    events.emit(EventCallConfirmed(nullptr, id));
    EventStream stream(nullptr, id);
    stream.originator = Originator::remote;
    // STREAM is reported with a delay: right after this the last event is still CONFIRMED, and
    // only 100 ms of loop time later does it become STREAM.
    events.emit(stream);
    EXPECT_EQ(peer.listener.events.back(), "call " + id + " CONFIRMED");
    peer.advance(100ms);
    EXPECT_EQ(peer.listener.events.back(), "call " + id + " STREAM");
    EXPECT_EQ(call->state, CallStateEnum::STREAM);

    // A second STREAM is started and the call ends before its 100 ms have passed. When the delay
    // runs out the call is no longer found, which is logged, and ENDED remains the last event.
    events.emit(stream);
    EventCallEnded ended(nullptr, id);
    ended.originator = Originator::remote;
    events.emit(ended);
    EXPECT_EQ(call->state, CallStateEnum::ENDED);
    EXPECT_TRUE(peer.helper.calls().empty());
    // A STREAM still on its way after the end is dropped.
    peer.advance(100ms);
    EXPECT_EQ(peer.listener.events.back(), "call " + id + " ENDED");
    EXPECT_TRUE(peer.logged(LogLevel::error, "Call " + id + " not found!"));

    // Hanging up an ended call must not terminate its session a second time. The step that stops
    // the tracks still runs and finds no peer connection.
    call->hangup();
    EXPECT_EQ(sessions->sessions.front()->terminations, 0);
    EXPECT_TRUE(peer.logged(LogLevel::debug, "peerConnection is null, can't stop tracks."));
}

TEST_F(SipUaHelperCallTest, AcceptsEveryTransferWithVoiceOnlyOptions) {
    peer.helper.call("sip:bob@example.com");
    const std::string id = peer.listener.calls.front()->id();
    std::optional<CallOptions> acceptedWith;
    EventCallRefer refer(nullptr, id);
    refer.aor = "sip:carol@example.com";
    refer.accept = [&](const CallOptions& options) { acceptedWith = options; };
    // The event goes to the handlers the helper put into the options of the call, so no real
    // session is needed. The helper answers by calling `accept` before emit() returns.
    sessions->placedWith.front().eventHandlers->emit(refer);

    EXPECT_EQ(peer.listener.events.back(), "call " + id + " REFER");
    ASSERT_TRUE(acceptedWith);
    EXPECT_TRUE(acceptedWith->audioOnly);
}

TEST_F(SipUaHelperCallTest, ListenersMayLeaveWhileTheyAreNotified) {
    // Removes itself from inside its first notification, so the helper's walk over its listeners
    // has to survive a change of the list.
    class Leaving final : public SipUaHelperListener {
    public:
        explicit Leaving(SIPUAHelper& helper) : helper_(helper) {}
        void callStateChanged(const std::shared_ptr<Call>&, const CallState&) override {
            ++calls;
            helper_.removeSipUaHelperListener(*this);
        }
        void transportStateChanged(const TransportState&) override {}
        void registrationStateChanged(const RegistrationState&) override {}
        void onNewNotify(const Notify&) override {}
        void onNewReinvite(const EventReInvite&) override {}
        int calls = 0;

    private:
        SIPUAHelper& helper_;
    };
    Leaving leaving(peer.helper);
    peer.helper.addSipUaHelperListener(leaving);
    // Were the second registration kept, one removal could leave an entry behind and the count
    // below would exceed 1.
    peer.helper.addSipUaHelperListener(leaving);  // once only
    peer.helper.call("sip:bob@example.com");
    peer.helper.call("sip:carol@example.com");
    EXPECT_EQ(leaving.calls, 1);
    // The other listener hears of both calls, so the departure made it miss neither.
    EXPECT_EQ(peer.listener.calls.size(), 2u);
}

}  // namespace
}  // namespace ortane::testing
