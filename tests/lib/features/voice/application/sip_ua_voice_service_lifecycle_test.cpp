/*
 * Checks how the voice service brings its SIP connection up and down through configure, reconnect,
 * disconnect and dispose. Tests start a step, let settle() run the work that is ready and advance
 * the clock to the edge of a time limit. Teardown replaces the facade over the stack with a fresh
 * one, so facade() then means the new one, and a test that must inspect the old one keeps its
 * record beforehand. Lifecycle steps queue behind each other, which is why a failed or slow step
 * must still let the next one run. The last tests end the service while steps wait and expect
 * nothing to reach it afterwards.
 */
#include <gtest/gtest.h>

#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using ortane::RegistrationStateEnum;
using ortane::TransportStateEnum;
using namespace std::chrono_literals;

// No phone is registered on construction, so each test chooses its own starting point through
// configure or registerPhone.
class VoiceLifecycleTest : public ::testing::Test, public VoiceServiceHarness {};

TEST_F(VoiceLifecycleTest, ConfigureStartsTheStackOnTheDeploymentEndpointAfterPreparingMedia) {
    await(service->configure(credentials()));

    // configure completes once the start has been handed to the stack. The outcome of the
    // registration arrives later as an event, so both phases still read connecting here.
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::connecting);
    EXPECT_EQ(state().transport(), VoiceTransportPhase::connecting);
    ASSERT_EQ(facades.records().back()->starts.size(), 1u);
    const ortane::UaSettings& settings = facades.records().back()->starts.front();
    EXPECT_EQ(settings.webSocketUrl, "wss://sip.test:5065");
    EXPECT_EQ(settings.uri, "sip:alice@acme.example");
    EXPECT_EQ(settings.authorizationUser, "alice");
    EXPECT_EQ(settings.password, "secret");
    EXPECT_EQ(settings.realm, "acme.example");
    EXPECT_EQ(settings.displayName, "Alice Smith");
    EXPECT_EQ(settings.userAgent, "Nembra 2.0");
    EXPECT_EQ(settings.transportType, ortane::TransportType::WS);
    EXPECT_EQ(settings.register_, true);
    EXPECT_EQ(settings.dtmfMode, ortane::DtmfMode::RFC2833);
    EXPECT_TRUE(settings.sessionTimers);
    EXPECT_EQ(settings.connectionRecoveryMinInterval, 2);
    EXPECT_EQ(settings.connectionRecoveryMaxInterval, 30);
    EXPECT_EQ(settings.webSocketSettings.pingInterval, std::chrono::milliseconds(10'000));

    // Media was prepared: the renderer, one permission capture with the processing on, the
    // device lists.
    EXPECT_EQ(renderer->initializations, 1);
    ASSERT_EQ(media.captures.size(), 1u);
    EXPECT_TRUE(media.captures[0].audio->echoCancellation);
    EXPECT_TRUE(media.captures[0].audio->noiseSuppression);
    EXPECT_TRUE(media.captures[0].audio->autoGainControl);
    EXPECT_EQ(state().audioInputs().size(), 1);
    // Configuring also makes the password known to the log's redactor, which then removes it from
    // any text it cleans.
    EXPECT_FALSE(log.redactor().clean(u"pw secret"_qs).contains(u"secret"_qs));

    facade().reportRegistered();
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::registered);

    // Media preparation happens once in the life of the service.
    await(service->disconnect());
    // Another user forces a real second configure, so the unchanged counts below show that only
    // the media preparation was skipped.
    await(service->configure(credentials(u"bob"_qs)));
    EXPECT_EQ(renderer->initializations, 1);
    EXPECT_EQ(media.captures.size(), 1u);
}

// The settings are built by a static function, so this test needs neither the harness nor a
// running service.
TEST(VoiceStackSettingsTest, TheDeploymentChoosesTheStunServerOfCalls) {
    const SipWebSocketEndpoint endpoint{.host = u"sip.test"_qs};
    using Urls = std::vector<std::vector<std::string>>;
    struct Case {
        StunServerChoice choice;
        Urls urls;
    };
    // With nullopt the stack's default URL is used. A given URL takes its place rather than
    // joining it, so the last case yields one server with one URL.
    const Case cases[] = {
        {std::nullopt, {{std::string(ortane::kDefaultStunServerUrl)}}},
        {u""_qs, {}},
        {u"stun:stun.example.test:3478"_qs, {{"stun:stun.example.test:3478"}}},
    };
    for (const auto& c : cases) {
        const auto settings = SipUaVoiceService::stackSettings(credentials(), endpoint, c.choice);
        // The lists are kept nested for the comparison: the outer level has one entry per server,
        // the inner one per URL of that server.
        Urls urls;
        for (const auto& server : settings.iceServers) {
            urls.push_back(server.urls);
        }
        EXPECT_EQ(urls, c.urls) << c.choice.value_or(u"(default)"_qs).toStdString();
    }
}

TEST_F(VoiceLifecycleTest, ConfigureAgainDependsOnTheCredentialsAndTheCall) {
    registerPhone();
    // The number of facades made is the measure of a restart, since a teardown always ends with a
    // new facade.
    const std::size_t facadesBefore = facades.made();

    // Matching credentials while registered: nothing.
    await(service->configure(credentials()));
    EXPECT_EQ(facades.made(), facadesBefore);
    EXPECT_EQ(facade().isRegistered, true);

    // Matching credentials during a call: nothing, even with the registration broken.
    auto call = incomingCall();
    // Both signs of a working connection are switched off, so the call is the only reason left for
    // configure to do nothing.
    facade().emitRegistration(RegistrationStateEnum::UNREGISTERED);
    facade().isConnected = false;
    await(service->configure(credentials()));
    EXPECT_EQ(facades.made(), facadesBefore);
    EXPECT_TRUE(call->hangups.empty());

    // Other credentials during the call: the call goes, the old binding is removed, the new
    // registration starts on a new facade.
    facade().isRegistered = true;
    // Kept now because facades.records().back() will be the new stack's record after the
    // configure. The old record outlives its facade, so destroyed can still be read from it.
    const auto oldRecord = facades.records().back();
    await(service->configure(credentials(u"bob"_qs)));
    EXPECT_EQ(call->hangups.size(), 1u);
    // The binding is removed before bob registers, so alice's registration is not left at the
    // server. Compare the reconnect after a call, which skips this step.
    EXPECT_EQ(oldRecord->unregisters, 1);
    EXPECT_EQ(oldRecord->stops, 1);
    EXPECT_TRUE(oldRecord->destroyed);
    ASSERT_EQ(facades.made(), facadesBefore + 1);
    ASSERT_EQ(facades.records().back()->starts.size(), 1u);
    EXPECT_EQ(facades.records().back()->starts[0].uri, "sip:bob@acme.example");
}

TEST_F(VoiceLifecycleTest, NothingStartsWhileOfflineOrAsleepUntilAReconnect) {
    for (const bool asleep : {false, true}) {
        // The second argument is being online and the third being asleep. Passing the same flag
        // for both gives each round a single obstacle: offline in the first, asleep in the second.
        service->updateConnectionEnvironment(false, asleep, asleep);
        // A different user in the second round keeps it from resting on the credentials configured
        // in the first.
        await(service->configure(credentials(asleep ? u"bob"_qs : u"alice"_qs)));
        // The phase already reads connecting although nothing was started; the empty list of
        // starts is what tells the two apart.
        EXPECT_EQ(state().registration(), VoiceRegistrationPhase::connecting);
        EXPECT_TRUE(facades.records().back()->starts.empty());

        // Online and awake again, so the reconnect finds no obstacle and starts the stack exactly
        // once, this time marked as recovering.
        service->updateConnectionEnvironment(false, true, false);
        await(service->reconnect());
        EXPECT_EQ(facades.records().back()->starts.size(), 1u);
        EXPECT_EQ(state().registration(), VoiceRegistrationPhase::connecting);
        EXPECT_TRUE(state().recovering());
    }
}

TEST_F(VoiceLifecycleTest, DisconnectRemovesTheBindingWithinItsLimits) {
    // Never started: no un-REGISTER and no grace period, but a fresh facade and an idle state.
    service->updateConnectionEnvironment(false, false, std::nullopt);
    await(service->configure(credentials()));
    const auto unstarted = facades.records().back();
    // The clock is not moved before done is checked, so any timed wait on this path would make the
    // test fail.
    auto quick = started(service->disconnect());
    settle();
    EXPECT_TRUE(quick->done);
    EXPECT_EQ(unstarted->unregisters, 0);
    EXPECT_EQ(unstarted->stops, 0);
    EXPECT_TRUE(unstarted->destroyed);
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::idle);
    service->updateConnectionEnvironment(false, true, std::nullopt);

    registerPhone();
    facade().unregisterAnswer.reset();  // the registrar never answers
    // Taken before the disconnect, which destroys this facade and puts another in its place.
    const auto record = facades.records().back();
    auto disconnected = started(service->disconnect());
    settle();
    EXPECT_EQ(record->unregisters, 1);
    EXPECT_EQ(record->stops, 0);
    // Two waits follow one another: 2000 ms for the answer to the un-REGISTER, then 250 ms between
    // the stop and the end. 1999 + 1 ms crosses the first limit and 249 + 1 ms the second, so a
    // silent registrar costs 2250 ms in all.
    time.advance(1999ms);
    settle();
    EXPECT_EQ(record->stops, 0);
    time.advance(1ms);
    settle();
    EXPECT_EQ(record->stops, 1);
    EXPECT_FALSE(disconnected->done);
    time.advance(249ms);
    settle();
    EXPECT_FALSE(disconnected->done);
    time.advance(1ms);
    settle();
    ASSERT_TRUE(disconnected->done);
    // A registrar that does not answer is not an error for the caller; the disconnect completes
    // normally.
    EXPECT_FALSE(disconnected->error);
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::idle);
    EXPECT_EQ(state().transport(), VoiceTransportPhase::idle);
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::notConfigured);
    EXPECT_TRUE(record->destroyed);
    // The replacement facade already has its listeners, so events from a later configure will
    // reach the service.
    EXPECT_TRUE(facade().hasListeners());
}

TEST_F(VoiceLifecycleTest, LifecycleFailuresReachTheCallerAndNeverBlockTheChain) {
    // Only one start fails. The second configure has the same credentials and still starts the
    // stack, which shows that a failed attempt does not count as configured.
    facade().failNextStart = "no WebSocket address";
    auto failed = started(service->configure(credentials()));
    auto next = started(service->configure(credentials()));
    // Finishing the second step is enough, because it is queued behind the first and cannot run
    // until that one has ended.
    finish(next);
    ASSERT_TRUE(failed->done);
    // The error belongs to the step that failed; the one queued behind it ends without any.
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(uncaughtErrorText(failed->error), u"no WebSocket address");
    ASSERT_TRUE(next->done);
    EXPECT_FALSE(next->error);
    EXPECT_EQ(facades.records().back()->starts.size(), 1u);

    // A call that cannot be hung up does not stop the teardown.
    facade().reportRegistered();
    auto call = incomingCall();
    // The hangup during the teardown fails, yet the disconnect must complete and the state must
    // drop the call.
    call->failNext = "already gone";
    await(service->disconnect());
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::idle);
    EXPECT_FALSE(state().currentCall());
}

TEST_F(VoiceLifecycleTest, AReconnectAskedForDuringACallRunsWhenTheCallEnds) {
    registerPhone();
    auto call = incomingCall();
    const std::size_t facadesBefore = facades.made();
    // The await returns at once with nothing torn down: during a call the request is only
    // remembered, and the call goes on.
    await(service->reconnect());
    EXPECT_EQ(facades.made(), facadesBefore);
    EXPECT_TRUE(call->hangups.empty());

    // Kept before the call ends, since the postponed reconnect then replaces the facade.
    const auto record = facades.records().back();
    facade().emitCall(call, ending(ortane::CallStateEnum::ENDED, ortane::Originator::remote,
                                   std::nullopt, "BYE"));
    settle();
    // Only the 250 ms that follow a stop have to pass. No un-REGISTER is sent, so the wait of up
    // to 2 s for its answer does not occur.
    time.advance(250ms);
    settle();
    EXPECT_EQ(record->unregisters, 0);  // the old registration is left to expire
    EXPECT_EQ(record->stops, 1);
    EXPECT_EQ(facades.made(), facadesBefore + 1);
    EXPECT_EQ(facades.records().back()->starts.size(), 1u);
    // Recovering stays set from the restart until the new stack reports that it is registered.
    EXPECT_TRUE(state().recovering());
    facade().reportRegistered();
    EXPECT_FALSE(state().recovering());
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::registered);
}

TEST_F(VoiceLifecycleTest, TransportAndRegistrationEventsMapOntoTheState) {
    registerPhone();
    // The status code travels with the cause: the 403 appears as registrationStatusCode and the
    // registration counts as rejected, not merely as failed.
    const ortane::ErrorCause forbidden{403, "Forbidden", "Forbidden"};
    facade().emitRegistration(RegistrationStateEnum::REGISTRATION_FAILED, forbidden);
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::failed);
    EXPECT_EQ(state().registrationStatusCode(), 403);
    EXPECT_EQ(state().registrationError(), QString::fromStdString(forbidden.toString()));
    // error() carries the latest problem, whether from registration or transport, so here it
    // equals the registration's text.
    EXPECT_EQ(state().error(), state().registrationError());
    EXPECT_TRUE(state().registrationRejected());

    // A rejected registration stays failed across UNREGISTERED and a lost transport.
    facade().emitRegistration(RegistrationStateEnum::UNREGISTERED);
    const ortane::ErrorCause lost{std::nullopt, "disconnect", "closed"};
    // The lost transport replaces the text in error() but does not touch the failed registration
    // phase.
    facade().emitTransport(TransportStateEnum::DISCONNECTED, lost);
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::failed);
    EXPECT_EQ(state().transport(), VoiceTransportPhase::disconnected);
    EXPECT_EQ(state().error(), QString::fromStdString(lost.toString()));

    // A transport event without a cause clears the error text.
    facade().emitTransport(TransportStateEnum::CONNECTING);
    EXPECT_EQ(state().error(), std::nullopt);

    // Success clears the rejection. The same loss of transport that left the phase at failed above
    // now moves it to unregistered.
    facade().emitRegistration(RegistrationStateEnum::REGISTERED);
    facade().emitTransport(TransportStateEnum::DISCONNECTED);
    EXPECT_EQ(state().registration(), VoiceRegistrationPhase::unregistered);
    EXPECT_EQ(state().registrationError(), std::nullopt);

    // The transport is already lost here; marking the connection as stale as well turns that into
    // a recovery, so the phase reads reconnecting.
    service->updateConnectionEnvironment(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(state().connectionStale());
    EXPECT_TRUE(state().recovering());
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::reconnecting);
}

TEST_F(VoiceLifecycleTest, ARefusedServerCertificateIsNamedOnTheRegistrationRow) {
    registerPhone();
    facade().emitTransport(TransportStateEnum::DISCONNECTED);
    // The stack's wording is technical and names the issuer problem. The state must show a fixed
    // sentence the user can act on instead.
    const ortane::ErrorCause refused{
        500, "error",
        "TLS certificate rejected: the certificate is from an untrusted authority (The issuer "
        "certificate of a locally looked up certificate could not be found)"};
    facade().emitTransport(TransportStateEnum::DISCONNECTED, refused);
    const QString expected =
        u"The certificate of the Nembra phone server was refused, so the phone cannot connect. "
        u"Check your computer’s date and time, or ask your administrator to check the server’s "
        u"certificate."_qs;
    // The cause arrives as a transport event, yet the text must also appear as the registration's
    // error, because that is the row the user looks at.
    EXPECT_EQ(state().registrationError(), expected);
    EXPECT_EQ(state().error(), expected);

    // The notice must not outlast the problem: a connected transport followed by a registration
    // clears it.
    facade().emitTransport(TransportStateEnum::CONNECTED);
    facade().emitRegistration(RegistrationStateEnum::REGISTERED);
    EXPECT_EQ(state().registrationError(), std::nullopt);
}

TEST_F(VoiceLifecycleTest, SlowMediaPreparationIsGivenUpAfterEightSecondsAndStartGoesOn) {
    // The gate holds the renderer's initialization open until the test resolves it, which stands
    // for an audio device that does not respond.
    renderer->initializationGate.emplace();
    auto configured = started(service->configure(credentials()));
    settle();
    // 7999 + 1 ms pins the limit at 8 s: configure is still waiting just before it and done right
    // on it.
    time.advance(7999ms);
    settle();
    EXPECT_FALSE(configured->done);
    time.advance(1ms);
    settle();
    ASSERT_TRUE(configured->done);
    // The timeout is told through the error text only, and the stack is started all the same, so
    // slow audio devices do not keep the phone from registering.
    EXPECT_EQ(state().error(),
              u"Audio device setup has not completed. Check your devices and microphone "
              u"permission."_qs);
    EXPECT_EQ(facades.records().back()->starts.size(), 1u);

    // The late end of the preparation changes nothing that matters.
    renderer->initializationGate->resolve(true);
    settle();
    EXPECT_EQ(facades.records().back()->starts.size(), 1u);
}

TEST_F(VoiceLifecycleTest, NothingReachesTheServiceAfterDispose) {
    renderer->initializationGate.emplace();
    auto configured = started(service->configure(credentials()));
    settle();
    // Taken while configure waits on the gate, to check after dispose that this same facade has
    // lost its listeners.
    auto& stack = facade();
    const int before = notifications;
    service->dispose();
    EXPECT_FALSE(stack.hasListeners());

    // Three things could still wake the service: the released gate, the 8 s limit of the
    // preparation, well inside the 60 s, and a change of devices. None may send a notification or
    // start the stack.
    renderer->initializationGate->resolve(true);
    settle();
    time.advance(60s);
    settle();
    media.emitDeviceChange();
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(facades.records().back()->starts.empty());

    // Destroying the service while a step waits leaves nothing behind that could call it.
    VoiceServiceHarness other;
    other.renderer->initializationGate.emplace();
    auto pending = started(other.service->configure(credentials()));
    other.settle();
    // The service is destroyed while its configure waits, so the gate below resolves for a step
    // whose owner is gone. The 10 s then carry the clock past the 8 s limit too.
    other.service.reset();
    other.renderer->initializationGate->resolve(true);
    other.settle();
    other.time.advance(10s);
    other.settle();
    EXPECT_TRUE(other.reported.empty());
}

// The running step's own timer (here the 8 s of media preparation) ends after the service is
// gone; the steps queued behind it on each chain never start on the freed service.
TEST_F(VoiceLifecycleTest, StepsQueuedBehindAWaitingStepNeverStartOnceTheServiceIsGone) {
    renderer->initializationGate.emplace();
    auto configured = started(service->configure(credentials()));
    settle();
    // Four more steps are queued, two for the connection and two for the audio devices, so that
    // work of both kinds is waiting when the service goes.
    auto disconnected = started(service->disconnect());
    auto reconnected = started(service->reconnect());
    auto routed = started(service->selectAudioOutput(u"speaker-2"_qs));
    auto refreshed = started(service->refreshAudioDevices(false));
    settle();
    // Makes sure that configure is still held by the gate; had it finished, the steps behind it
    // could already have run and the test would prove nothing.
    ASSERT_FALSE(configured->done);
    service.reset();
    // The gate is never resolved here, so the 8 s limit is what ends the waiting step, after the
    // reset. The second 10 s give any timer set during the first a chance to come due.
    time.advance(10s);
    settle();
    time.advance(10s);
    settle();
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(facades.records().back()->starts.empty());
}

}  // namespace
}  // namespace nembra::testing
