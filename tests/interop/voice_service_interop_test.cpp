/*
 * Drives the application's voice service through whole calls, as alice, against a SIP server
 * started for the test and phones running as separate processes. The base fixture builds the
 * service on the Qt loop, and a test then registers, starts phones, gives orders and waits for the
 * state it expects. Results are read from three sides: the service's state, the events the phones
 * report and the list of completed calls. The service and the test share one thread, so waits made
 * while the service is connected have to keep processing Qt events. The conference tests add a
 * bridge phone and check who has arrived in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

// The stack's headers first: they declare an `emit` that Qt's keyword macro would break.
#include "lib/features/voice/application/ortane_voice_sip_facade.h"
// clang-format off
#include "interop/sip_phone_scenario.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/diagnostic_logger.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/core/media/gst_media_engine.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/three_way/application/three_way_controller.h"
#include "lib/features/three_way/data/three_way_api.h"
#include "lib/features/voice/application/engine_remote_audio_renderer.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "lib/features/voice/application/voice_connection_supervisor.h"
#include "ortane/api/call.h"
#include "ortane/media/peer_connection.h"
#include "ortane/base/random_source.h"
#include "support/fake_conference_backend.h"
#include "support/fake_network_availability.h"
#include "support/in_memory_recovery_store.h"
#include "support/pending_task.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"
#include "support/test_certificates.h"
// clang-format on

namespace nembra::testing {
namespace {

using ::testing::Gt;

// Generous limits that only catch a hung scenario; nothing measures time with them.
constexpr int kRegisterLimitMs = 20'000;
// The default limit of eventSeen and callPhaseIs. A wait ends as soon as its condition holds, so a
// large value costs time only in a scenario that is already failing.
constexpr int kCallLimitMs = 20'000;

// The application's voice service itself, on the real SIP stack, the GStreamer engine (test
// tone, loopback candidates) and the Qt loop, registered against the scenario's Kamailio.
// The real media engine, except that it can be told to refuse peer connections, as an engine
// without a usable WebRTC element does.
class RefusableMediaEngine final : public ortane::MediaEngine {
public:
    // Keeps references to both arguments, so the wrapped engine and the loop must outlive this
    // object. TearDown destroys the wrapper before either of them for that reason.
    RefusableMediaEngine(ortane::MediaEngine& engine, ortane::EventLoop& loop)
        : engine_(engine), loop_(loop) {}

    // The one operation that can be refused. The others are passed on unchanged, so a test can
    // make peer connections fail while the rest of the engine goes on working.
    void createPeerConnection(
        const ortane::RtcConfiguration& configuration,
        ortane::MediaCallback<std::unique_ptr<ortane::PeerConnection>> done) override {
        // Read at each request, so a test may register first and set the flag just before it
        // places a call. Connections made earlier are not touched.
        if (refusePeerConnections) {
            // The refusal goes through the loop, so it reaches the caller as a later callback and
            // not from inside its own request. The callback is moved into the posted function, and
            // the return below keeps the moved-from one from being used again.
            loop_.post([done = std::move(done)] {
                done(ortane::MediaError{"Could not make the WebRTC element"});
            });
            return;
        }
        engine_.createPeerConnection(configuration, std::move(done));
    }
    void getUserMedia(const ortane::MediaStreamConstraints& constraints,
                      ortane::MediaCallback<std::shared_ptr<ortane::MediaStream>> done) override {
        engine_.getUserMedia(constraints, std::move(done));
    }
    void enumerateDevices(
        ortane::MediaCallback<std::vector<ortane::MediaDeviceInfo>> done) override {
        engine_.enumerateDevices(std::move(done));
    }
    void selectAudioInput(const std::string& deviceId, ortane::MediaDone done) override {
        engine_.selectAudioInput(deviceId, std::move(done));
    }
    void selectAudioOutput(const std::string& deviceId, ortane::MediaDone done) override {
        engine_.selectAudioOutput(deviceId, std::move(done));
    }
    void setDeviceChangeHandler(std::function<void()> handler) override {
        engine_.setDeviceChangeHandler(std::move(handler));
    }

    bool refusePeerConnections = false;

private:
    ortane::MediaEngine& engine_;
    ortane::EventLoop& loop_;
};

// Holds the service under test with everything it depends on. GoogleTest makes a new fixture
// object for each test, so the completed calls start empty and one test's registration objects are
// not carried into the next.
class VoiceServiceInteropTest : public SipPhoneOwnServerTest {
protected:
    // Builds from the bottom up, because the later objects take references to the earlier ones:
    // loop, WebSocket factory and media engine, then the refusable wrapper and the log, and the
    // service last.
    void SetUp() override {
        SipPhoneOwnServerTest::SetUp();
        // A fatal failure or a skip in the base class leaves only the base's own SetUp. Without
        // this check the code below would go on and ask for a server that may not have started.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) {
            return;
        }
        std::string missing;
        // The check names the first thing it misses in the string. A machine without that element
        // skips the test, so a gap in its installation does not show up as a broken voice service.
        if (!GstMediaEngine::available(&missing)) {
            GTEST_SKIP() << "GStreamer element " << missing << " is missing";
        }
        // Qt delivers events through the application object, so it has to exist before the loop is
        // put to use.
        ensureCoreApplication();
        loop = std::make_unique<QtEventLoop>();
        webSockets = std::make_unique<QtWebSocketClientFactory>(*loop);
        // No sound devices are opened and only loopback candidates are offered, so the media path
        // stays on this machine and the tests need neither a microphone nor a network interface.
        media = std::make_unique<GstMediaEngine>(
            *loop, GstMediaEngineOptions{.useDevices = false, .loopbackCandidatesOnly = true});
        // The service and the facade get this wrapper, while the audio renderer below gets the
        // engine itself. Refusing peer connections therefore leaves the renderer as it is.
        refusable = std::make_unique<RefusableMediaEngine>(*media, *loop);
        log = std::make_unique<AppLog>(clock, timers, redactor, QString());
        // Everything the service writes, for the report of a failed scenario.
        log->setCapture({.enabled = true, .level = LogSeverity::debug});
        // The endpoint wants host and port apart, so the server's address is split here. The
        // address has to name its port, as QUrl::port() gives -1 when there is none.
        const QUrl url(QString::fromStdString(server().wssUrl));
        // The authority is read while this call builds the endpoint, so a derived fixture must set
        // it before SetUp runs. Changing it later has no effect on the service.
        service = std::make_unique<SipUaVoiceService>(SipUaVoiceServiceDependencies{
            .log = *log,
            .clock = clock,
            .timers = timers,
            .media = *refusable,
            .errors = errors,
            .facades =
                [this] {
                    // The service owns the facade it gets from this function. The function
                    // captures the fixture, so the service must be gone before the fixture is.
                    auto facade = std::make_unique<OrtaneVoiceSipFacade>(
                        diagnosticLogger(*log, LogSource::sip),
                        ortane::SipStackServices{*loop, *webSockets, random, nullptr}, *refusable);
                    // A plain pointer is kept before ownership passes on, so ownPackets can reach
                    // the stack's calls. If the service asks for another facade, the pointer moves
                    // to the newest one.
                    current = facade.get();
                    return facade;
                },
            .renderer = std::make_unique<EngineRemoteAudioRenderer>(*media),
            .endpoint = {
                .host = url.host(),
                .port = url.port(),
                .extraCaBundlePath = QString::fromStdString(authority.value_or(server().caFile))}});
        // The subscription is a member so that it lasts for the whole test and TearDown can end it
        // before the service is disposed of. Calls are appended in the order they end, which the
        // tests rely on when they index the list.
        completedCalls = service->addCompletedCallListener(
            [this](const CompletedVoiceCall& call) { completed.push_back(call); });
    }

    // GoogleTest calls this even when SetUp failed or skipped, so the pointers may still be null.
    // That is why the log and the service are tested before use. Objects then go in the reverse of
    // the order they were built in.
    void TearDown() override {
        // The log is printed first, before disposing of the service adds its own lines, and only
        // for a failed test, so passing runs stay quiet.
        if (HasFailure() && log) {
            for (const AppLogEntry& entry : log->entries()) {
                std::cerr << "  service: " << entry.text().toStdString() << "\n";
            }
        }
        completedCalls.reset();
        if (service) {
            // Disposing starts the shutdown but the connection needs the loop to finish it. The
            // condition below is false every time, so the wait runs its full 300 ms and its result
            // is of no interest.
            service->dispose();
            // Let the stopped stack close its connection before the loop goes.
            processEventsUntil([] { return false; }, 300);
        }
        // The order matters: the service uses the wrapper, the wrapper refers to the engine and
        // the loop, and the engine and the WebSocket factory were built on the loop. The loop
        // therefore goes last.
        service.reset();
        refusable.reset();
        media.reset();
        webSockets.reset();
        loop.reset();
        SipPhoneOwnServerTest::TearDown();
    }

    // Turns one of the server's test users into the credentials the service takes. The realm is
    // the domain of this test's own server, so the server must be known before this is called.
    VoiceCredentials account(const KamailioUser& user) const {
        return VoiceCredentials({.deviceId = u"interop-device"_qs,
                                 .username = QString::fromUtf8(user.name),
                                 .password = QString::fromUtf8(user.password),
                                 .realm = QString::fromStdString(server().domain),
                                 .webSocketUrl = QString(),
                                 .displayName = u"Interop "_qs + QString::fromUtf8(user.name)});
    }

    // The phones' own waits block this thread: these keep the service's loop running meanwhile.
    bool eventSeen(SipPhoneProcess& phone, const std::string& kind, int limitMs = kCallLimitMs) {
        // Counts the events of this kind since the phone started, so one that came before the call
        // satisfies it at once. It suits the first event of a kind and cannot wait for a second
        // one.
        return processEventsUntil([&] { return !phone.events(kind).empty(); }, limitMs);
    }
    // Waits in two steps. The first keeps the service's loop running while the phone ends its
    // calls and unregisters; the second blocks this thread until the process is gone. The first
    // result is ignored, so a phone that reports no "unregistered" event is still waited for.
    std::optional<int> exitOf(SipPhoneProcess& phone) {
        processEventsUntil([&] { return !phone.events("unregistered").empty(); }, kCallLimitMs);
        return phone.waitForExit();
    }

    // The state is fetched anew for each check, so the condition sees the current one and not a
    // copy from the start of the wait. False means the limit passed first.
    bool until(const std::function<bool(const VoiceState&)>& holds, int limitMs) {
        return processEventsUntil([&] { return holds(service->state()); }, limitMs);
    }

    // A failed ASSERT leaves only this helper and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The end of configure() is not taken as success: the phase has to
    // reach registered within the limit.
    void registerAs(const KamailioUser& user) {
        runTask(service->configure(account(user)));
        ASSERT_TRUE(until(
            [](const VoiceState& state) {
                return state.connectionPhase() == VoiceConnectionPhase::registered;
            },
            kRegisterLimitMs))
            << "registration: " << service->state().error().value_or(u"none"_qs).toStdString();
    }

    // Alice registers and calls bob, whose phone runs already; back once the call is up.
    void callBobAsAlice() {
        // Stops here when registration failed, so the report names that cause and not a call that
        // could not be placed. The true result of makeCall below only covers placing the call; the
        // answer is awaited through the phase.
        ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
        EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
        ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active))
            << service->state().error().value_or(u"no error"_qs).toStdString();
    }

    // Having no current call counts as not there yet, so this can be used before a call has
    // appeared. To wait for a call to end, the tests check that currentCall() is empty.
    bool callPhaseIs(VoiceCallPhase phase, int limitMs = kCallLimitMs) {
        return until(
            [phase](const VoiceState& state) {
                return state.currentCall() && state.currentCall()->phase() == phase;
            },
            limitMs);
    }

    // The packets the service's own call received and sent so far, by the engine's counters.
    std::pair<double, double> ownPackets() {
        // A pair of -1 marks that there was nothing to measure, which differs from a call with no
        // packets yet, {0, 0}. Both fail a check for more than zero.
        if (!current || current->helper().calls().empty()) {
            return {-1, -1};
        }
        // Takes the first call the stack holds. The figure is meaningful while the service has a
        // single call, which is how the tests use it.
        ortane::PeerConnection* connection =
            current->helper().calls().begin()->second->peerConnection();
        if (!connection) {
            return {-1, -1};
        }
        std::optional<ortane::StatsReportList> stats;
        // The counters arrive through a callback, so the loop has to run before they can be read.
        // A failed request is stored as an empty list, which ends the wait below at once and adds
        // up to zero packets.
        connection->getStats([&](ortane::MediaResult<ortane::StatsReportList> result) {
            stats = result.ok() ? result.value() : ortane::StatsReportList{};
        });
        processEventsUntil([&] { return stats.has_value(); }, 5'000);
        // Adds up the streams of each direction, and a report without the counter adds nothing.
        // One inbound stream with 120 packets and one outbound with 118 give {120, 118}.
        double received = 0;
        double sent = 0;
        for (const auto& report : stats.value_or(ortane::StatsReportList{})) {
            if (report.type == "inbound-rtp") {
                received += report.number("packetsReceived").value_or(0);
            } else if (report.type == "outbound-rtp") {
                sent += report.number("packetsSent").value_or(0);
            }
        }
        return {received, sent};
    }

    // These are declared before the objects that refer to them. C++ destroys members in reverse
    // order, so the clock, timers, redactor and error hook are still there when the log and the
    // service go.
    SystemClock clock;
    QtTimerSource timers;
    LogRedactor redactor{u"interop"_qs};
    UncaughtErrorHook errors{std::cerr};
    ortane::SecureRandomSource random;
    std::unique_ptr<QtEventLoop> loop;
    std::unique_ptr<QtWebSocketClientFactory> webSockets;
    std::unique_ptr<GstMediaEngine> media;
    std::unique_ptr<RefusableMediaEngine> refusable;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<SipUaVoiceService> service;
    // Not owned, and null until the service has asked for its first facade. It points into the
    // service, so it must not be used once the service has been reset.
    OrtaneVoiceSipFacade* current = nullptr;
    std::vector<CompletedVoiceCall> completed;
    ListenerSubscription completedCalls;
    // The authority trusted beside the system's; none: the one that signed the server's
    // certificate.
    std::optional<std::string> authority;
};

// Joins the digits in the order they were reported and skips events of any other direction.
// Received events for 1, 2 and # give "12#"; a digit delivered twice would show up twice.
std::string receivedDigits(SipPhoneProcess& phone) {
    std::string digits;
    for (const QJsonObject& event : phone.events("dtmf")) {
        if (eventText(event, "direction") == "received") {
            digits += eventText(event, "digit");
        }
    }
    return digits;
}

// A server whose certificate no trusted authority signed.
class VoiceServiceUntrustedServerTest : public VoiceServiceInteropTest {
protected:
    // Done in the constructor because the base SetUp reads the authority when it builds the
    // service. The certificates are a member of this class, so they are ready before this body
    // runs.
    VoiceServiceUntrustedServerTest() { authority = unrelated.path("other-ca.pem").toStdString(); }

    TestCertificates unrelated;
};

TEST_F(VoiceServiceUntrustedServerTest, TheRegistrationRowSaysTheCertificateWasRefused) {
    // Checked first, since a failure to create the certificates could also stop the connection and
    // would then be mistaken for the refusal this test is about.
    ASSERT_TRUE(unrelated.ok()) << unrelated.error().toStdString();
    // Configures directly, because registerAs would fail the test when registration does not
    // succeed.
    runTask(service->configure(account(kAlice)));
    // Waits for any registration error and compares the text afterwards, so a wrong error fails at
    // once and shows its wording instead of running into the limit.
    ASSERT_TRUE(until([](const VoiceState& state) { return state.registrationError().has_value(); },
                      kRegisterLimitMs));
    const QString refused =
        u"The certificate of the Nembra phone server was refused, so the phone cannot connect. "
        u"Check your computer’s date and time, or ask your administrator to check the server’s "
        u"certificate."_qs;
    EXPECT_EQ(service->state().registrationError(), refused);
    // The stack's own retries meet the same refusal, and no later report hides it.
    processEventsUntil([] { return false; }, 3'000);
    EXPECT_EQ(service->state().registrationError(), refused);
    // The phase may differ from one retry to the next, so the test only requires that it is not
    // registered.
    EXPECT_NE(service->state().connectionPhase(), VoiceConnectionPhase::registered);
}

TEST_F(VoiceServiceInteropTest, AnOutgoingCallCarriesAudioAndDigitsUntilTheServiceHangsUp) {
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    // This wait blocks the thread, which does no harm here because the service has not been
    // configured yet. Once it is connected, the tests use eventSeen so that its loop keeps
    // running.
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));

    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active))
        << service->state().error().value_or(u"no error"_qs).toStdString();
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");

    // Audio flows a moment, then the digits go as telephone events.
    processEventsUntil([] { return false; }, 1'500);
    service->sendDtmf(u"12#"_qs);
    processEventsUntil([&] { return receivedDigits(bob) == "12#"; }, 5'000);
    // Read before hanging up, because ownPackets needs the call and its peer connection to be
    // there.
    const auto [received, sent] = ownPackets();
    EXPECT_THAT(received, Gt(0));
    EXPECT_THAT(sent, Gt(0));

    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    // The phone leaves by itself after its call. Reading its reports after that gives the complete
    // list, so the last media event is its final count.
    ASSERT_EQ(exitOf(bob), 0);
    // Compared once more after the phone has gone. A digit that arrived late or twice, such as
    // "12##", would be missed by the earlier wait, which stops at the first match.
    EXPECT_EQ(receivedDigits(bob), "12#");
    const auto bobMedia = bob.events("media");
    ASSERT_FALSE(bobMedia.empty());
    EXPECT_THAT(bobMedia.back().value("packets_received").toInt(), Gt(0));
    // Seen from bob's phone, "remote" means that the other side ended the call, so the service's
    // hang-up reached him and he did not time out or leave on his own.
    EXPECT_EQ(eventText(bob.events("ended").at(0), "originator"), "remote");

    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::outgoing);
    EXPECT_EQ(completed[0].name(), u"Bob");
    EXPECT_GT(completed[0].duration().count(), 0);
    EXPECT_EQ(service->state().error(), std::nullopt);
}

// Over the real facade and stack: a target the user agent cannot read is refused with its
// reason, and the phone can call at once afterwards.
TEST_F(VoiceServiceInteropTest, ATargetTheStackCannotReadIsRefusedWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    // The bracket that opens the IPv6 address is not closed, so no host can be read from this
    // target. The call is refused before a call object appears in the state.
    EXPECT_FALSE(runTask(service->makeCall(u"bob@[::1"_qs, std::nullopt, false)));
    const QString error = service->state().error().value_or(QString());
    // Only the start is compared. It holds the service's own words and the kind of error, while
    // the rest is left to the stack's parser.
    EXPECT_TRUE(error.startsWith(u"The call could not be started: Invalid target: "_qs))
        << error.toStdString();
    EXPECT_FALSE(service->state().currentCall());
}

// Over the real facade and stack: media the stack cannot set up for the call it places ends
// that call as failed with the placement's own text.
TEST_F(VoiceServiceInteropTest, MediaThatCannotBeSetUpFailsThePlacementWithItsText) {
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    refusable->refusePeerConnections = true;
    // The result is not checked, as the outcome is read from the state below. Bob has no phone
    // running here, so the exact error text matters: it tells a media failure from a callee who
    // could not be reached.
    runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false));
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    EXPECT_EQ(service->state().error(),
              u"The call could not be started. Check microphone permission and audio devices."_qs);
    // A call that failed while being placed is still recorded, once, with its own disposition.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::failed);
}

// The server restarts and forgets every registration; the supervisor notices the dropped
// connection and registers again within its first retries, so calls reach the service again.
TEST_F(VoiceServiceInteropTest, TheSupervisorRegistersAgainAfterTheServerRestarts) {
    FakeNetworkAvailability network;
    VoiceConnectionSupervisor supervisor(*service, network, clock, timers, *log);
    // The network is reported as present before the supervisor starts, so the dropped connection
    // is the only trouble it has to deal with.
    network.report(true);
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    supervisor.start();
    bool dropped = false;
    // Remembers that the transport was down at some moment. The connection may be back by the time
    // the test looks, and a plain check of the current state could miss the gap.
    const auto watch = service->addStateListener([&] {
        dropped = dropped || service->state().transport() == VoiceTransportPhase::disconnected;
    });

    ASSERT_TRUE(own->restart()) << own->error();
    // Without this step the next wait could succeed at once on the old registration, because the
    // state still says registered until the drop has been noticed.
    ASSERT_TRUE(processEventsUntil([&] { return dropped; }, kRegisterLimitMs));
    // 1 + 2 + 4 + 8 s of retries, and room for the attempts themselves.
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return state.connectionPhase() == VoiceConnectionPhase::registered;
        },
        30'000));
    const auto entries = log->entries();
    // Shows that the supervisor made the attempt. The registered phase alone would not tell its
    // work from a reconnection made elsewhere.
    EXPECT_TRUE(std::ranges::any_of(entries, [](const AppLogEntry& entry) {
        return entry.message() == u"Reconnect attempt 1";
    }));

    // The registered phase is the client's view. A call from bob, looked up by the restarted
    // server, shows that the server knows the new registration too.
    startPhone(kBob, {"--call", "alice", "--timeout", "20"}, &server());
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::incoming)) << "the new registration reached the server";
    service->decline();
    EXPECT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    // The supervisor refers to the network object and the service, so it is stopped while both are
    // still there.
    supervisor.dispose();
}

TEST_F(VoiceServiceInteropTest, IncomingCallsAreAnsweredRefusedBusyAndDeclined) {
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    // Bob hangs up four seconds into the call. Carol's first attempt has to arrive within that
    // time, as the busy answer needs his call to be up.
    SipPhoneProcess& bob =
        startPhone(kBob, {"--call", "alice", "--loopback-media", "--hangup-after", "4"}, &server());
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::incoming));
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");
    runTask(service->answer());
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));

    // A second caller while the call is up is refused busy and never shown.
    SipPhoneProcess& busyCaller =
        startPhone(kCarol, {"--call", "alice", "--loopback-media"}, &server());
    ASSERT_TRUE(eventSeen(busyCaller, "ended"));
    // 486 is SIP's "Busy Here", given without asking the user. The declined call further down ends
    // with 603, "Decline", so the two refusals can be told apart by the caller.
    EXPECT_EQ(eventNumber(busyCaller.events("ended").at(0), "status"), 486);
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");

    ASSERT_EQ(exitOf(bob), 0);
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));

    // The next caller is declined by the user.
    SipPhoneProcess& declined =
        startPhone(kCarol, {"--call", "alice", "--loopback-media"}, &server());
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::incoming));
    service->decline();
    ASSERT_TRUE(eventSeen(declined, "ended"));
    EXPECT_EQ(eventNumber(declined.events("ended").at(0), "status"), 603);
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));

    ASSERT_EQ(completed.size(), 3u);
    // The list follows the order in which calls ended, not the order they began. Carol's busy
    // attempt ended while bob was still talking, so she comes first, then bob's answered call,
    // then her declined one.
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::rejected);
    EXPECT_EQ(completed[0].number(), u"carol");
    EXPECT_EQ(completed[1].disposition(), VoiceCallDisposition::incoming);
    EXPECT_EQ(completed[1].number(), u"bob");
    EXPECT_EQ(completed[2].disposition(), VoiceCallDisposition::rejected);
    EXPECT_EQ(service->state().error(), std::nullopt);
}

TEST_F(VoiceServiceInteropTest, AWatchedColleagueIsBusyWhileOnACall) {
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    std::vector<Presence> seen;
    auto watching = service->addStateListener([&] {
        const auto presence = service->contactPresence();
        // State listeners run for changes of any sort, so a value is stored only when it differs
        // from the last. Available, busy, busy, available becomes available, busy, available. The
        // contains() test comes first so that nothing is stored before bob's presence is known.
        if (presence.contains(u"bob"_qs) && (seen.empty() || seen.back() != presence[u"bob"_qs])) {
            seen.push_back(presence[u"bob"_qs]);
        }
    });
    // The watch starts before bob's phone does, so the listener is in place for his registration
    // and for the call that follows.
    service->watchPresence({u"bob"_qs});

    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(eventSeen(bob, "registered"));
    SipPhoneProcess& carol =
        startPhone(kCarol, {"--call", "bob", "--loopback-media", "--hangup-after", "2"}, &server());
    ASSERT_EQ(exitOf(carol), 0);
    ASSERT_EQ(exitOf(bob), 0);
    // Asks for two entries or more, ending in available. A single available from before the call
    // would otherwise end the wait too early. The result is ignored, because the expectations
    // below give the clearer message.
    processEventsUntil([&] { return seen.size() >= 2 && seen.back() == Presence::available; },
                       10'000);
    // Ringing and connected show busy; the end shows available again.
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Presence::busy), seen.end());
    EXPECT_EQ(seen.back(), Presence::available);
}

// The packets a phone's media report counts as received.
int packetsReceivedAt(const QJsonObject& media) {
    // Qt's toInt() gives 0 when the field is missing or no number, so a report without the counter
    // reads as no audio.
    return media.value("packets_received").toInt();
}

// A phone can have several calls and labels each report with the role of its call, such as
// "transferred" or "leg-1". Reports keep their order, so the last one is the latest. The list may
// be empty, so callers check that before taking it.
std::vector<QJsonObject> mediaOfCall(SipPhoneProcess& phone, const std::string& role) {
    std::vector<QJsonObject> media;
    for (const QJsonObject& event : phone.events("media")) {
        if (eventText(event, "call") == role) {
            media.push_back(event);
        }
    }
    return media;
}

TEST_F(VoiceServiceInteropTest, AHeldCallCarriesNoAudioUntilItIsResumed) {
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));
    processEventsUntil([] { return false; }, 1'000);

    service->toggleHold();
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::held))
        << service->state().error().value_or(u"no error"_qs).toStdString();
    // The held phase alone is not enough: the exchange with the other side must be over before
    // packets are counted.
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.holdPending(); }, kCallLimitMs));
    ASSERT_TRUE(eventSeen(bob, "held"));
    EXPECT_EQ(eventText(bob.events("held").at(0), "originator"), "remote");
    // While the service holds the call, the phone sends it nothing; once resumed, audio comes
    // again (50 packets a second).
    processEventsUntil([] { return false; }, 300);
    // The 300 ms before this reading let packets already on their way arrive, so they are not
    // counted as audio during the hold.
    const double atHold = ownPackets().first;
    processEventsUntil([] { return false; }, 2'000);
    const double stillHeld = ownPackets().first;
    // Two seconds of audio would bring about 100 packets at 50 a second. Fewer than 10 leaves room
    // for a few stragglers and still rules out a stream that kept running.
    EXPECT_LT(stillHeld - atHold, 10) << "held at " << atHold << ", two seconds on " << stillHeld;

    service->toggleHold();
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));
    ASSERT_TRUE(eventSeen(bob, "resumed"));
    processEventsUntil([] { return false; }, 2'000);
    // Two seconds should bring about 100 packets. Asking for more than 50 leaves up to a second
    // for the audio to start again after the resume.
    EXPECT_GT(ownPackets().first - stillHeld, 50);

    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    ASSERT_EQ(exitOf(bob), 0);
    EXPECT_EQ(service->state().error(), std::nullopt);
}

TEST_F(VoiceServiceInteropTest, ABlindTransferHandsTheCallerToTheTargetAndEndsOurCall) {
    // Carol's phone hangs up after three seconds because nobody else would: once the transfer is
    // done, the service is out of the call and bob's phone has no order to end it.
    SipPhoneProcess& carol =
        startPhone(kCarol, {"--answer", "--loopback-media", "--hangup-after", "3"}, &server());
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(carol.waitForEvent("registered"));
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));

    // A refused transfer is reported in transferError() and not in error(), so that is the text
    // shown when this fails.
    EXPECT_TRUE(runTask(service->blindTransfer(u"carol"_qs)))
        << service->state().transferError().value_or(u"no error"_qs).toStdString();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    EXPECT_EQ(service->state().transferPhase(), VoiceTransferPhase::idle);
    EXPECT_EQ(exitOf(carol), 0);
    EXPECT_EQ(exitOf(bob), 0);
    const auto transferred = mediaOfCall(bob, "transferred");
    ASSERT_FALSE(transferred.empty());
    // Audio that bob received on the call the transfer created shows that he and carol are really
    // connected, which the service can no longer see for itself.
    EXPECT_THAT(packetsReceivedAt(transferred.back()), Gt(0));
    // The transfer adds no entry of its own: the list holds the one call the service had with bob.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].number(), u"bob");
}

TEST_F(VoiceServiceInteropTest, ABlindTransferToAnUnknownTargetKeepsTheCall) {
    SipPhoneProcess& bob =
        startPhone(kBob, {"--answer", "--loopback-media", "--hangup-after", "12"}, &server());
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));

    EXPECT_FALSE(runTask(service->blindTransfer(u"nobody"_qs)));
    EXPECT_EQ(service->state().transferPhase(), VoiceTransferPhase::failed);
    EXPECT_EQ(service->state().transferError(), u"The destination did not accept the transfer.");
    ASSERT_TRUE(service->state().currentCall());
    // The transfer phase says failed while the call itself goes on. The hang-up that follows shows
    // that the call still takes orders after the refusal.
    EXPECT_EQ(service->state().currentCall()->phase(), VoiceCallPhase::active);
    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    // The phone counts its own failed transfer as a failed scenario.
    exitOf(bob);
}

TEST_F(VoiceServiceInteropTest, AWarmTransferJoinsTheCallerAndTheConsultedParty) {
    SipPhoneProcess& carol =
        startPhone(kCarol, {"--answer", "--loopback-media", "--hangup-after", "8"}, &server());
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(carol.waitForEvent("registered"));
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));

    EXPECT_TRUE(runTask(service->startConsultTransfer(u"carol"_qs, u"Carol"_qs)))
        << service->state().transferError().value_or(u"no error"_qs).toStdString();
    const auto phaseIs = [this](VoiceTransferPhase phase) {
        return until([phase](const VoiceState& state) { return state.transferPhase() == phase; },
                     kCallLimitMs);
    };
    ASSERT_TRUE(phaseIs(VoiceTransferPhase::consultConnected));
    // Goes to bob and then back to carol, so switching is tried in both directions and the
    // transfer starts from the consultation.
    for (const VoiceTransferLeg leg : {VoiceTransferLeg::primary, VoiceTransferLeg::consult}) {
        service->switchTransferLeg(leg);
        // A switch holds one call and resumes the other. The leg, the pending hold and the phase
        // are checked together, so the next switch starts from a settled state and not halfway
        // through this one.
        ASSERT_TRUE(until(
            [leg](const VoiceState& state) {
                return state.activeTransferLeg() == leg && !state.holdPending() &&
                       state.currentCall() &&
                       state.currentCall()->phase() == VoiceCallPhase::active;
            },
            kCallLimitMs))
            << service->state().error().value_or(u"no error"_qs).toStdString();
    }

    EXPECT_TRUE(runTask(service->completeAttendedTransfer()))
        << service->state().transferError().value_or(u"no error"_qs).toStdString();
    // Checked without a wait: when completing the transfer has finished, the service must already
    // have let go of its calls.
    EXPECT_FALSE(service->state().currentCall());
    EXPECT_EQ(exitOf(carol), 0);
    EXPECT_EQ(exitOf(bob), 0);
    // "replacing" is the role of the call that took the place of the consultation at carol's
    // phone. Audio received there came over the joined call, not from the service.
    const auto replacing = mediaOfCall(carol, "replacing");
    ASSERT_FALSE(replacing.empty());
    EXPECT_THAT(packetsReceivedAt(replacing.back()), Gt(0));
    // The consultation with carol is part of handling bob's call, so it has no entry of its own.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].number(), u"bob");
}

TEST_F(VoiceServiceInteropTest, ACancelledConsultationResumesTheCaller) {
    SipPhoneProcess& carol = startPhone(kCarol, {"--answer", "--loopback-media"}, &server());
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(carol.waitForEvent("registered"));
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));
    EXPECT_TRUE(runTask(service->startConsultTransfer(u"carol"_qs, std::nullopt)));
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return state.transferPhase() == VoiceTransferPhase::consultConnected;
        },
        kCallLimitMs));

    // Cancelling gives no task to wait for, so its end is read from the state: the consultation
    // has gone, no hold is pending and bob's call is active again.
    service->cancelConsultTransfer();
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return !state.holdPending() && !state.consultCall() && state.currentCall() &&
                   state.currentCall()->phase() == VoiceCallPhase::active;
        },
        kCallLimitMs));
    EXPECT_EQ(service->state().transferPhase(), VoiceTransferPhase::idle);
    EXPECT_EQ(service->state().transferError(), std::nullopt);
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");
    EXPECT_EQ(exitOf(carol), 0);
    // Bob's own report confirms the resume at the far end, where the service's phase shows only
    // its own view.
    ASSERT_TRUE(eventSeen(bob, "resumed"));

    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    EXPECT_EQ(exitOf(bob), 0);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].number(), u"bob");
}

TEST_F(VoiceServiceInteropTest, AConsultationOfAnUnknownTargetShowsItsAnswerAndResumesTheCaller) {
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    EXPECT_TRUE(runTask(service->makeCall(u"bob"_qs, u"Bob"_qs, false)));
    ASSERT_TRUE(callPhaseIs(VoiceCallPhase::active));

    // The result is not checked here. The failed phase with no hold pending shows both that the
    // consultation is over and that the work on bob's hold has finished.
    runTask(service->startConsultTransfer(u"nobody"_qs, std::nullopt));
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return state.transferPhase() == VoiceTransferPhase::failed && !state.holdPending();
        },
        kCallLimitMs));
    // The target's answer, as the call's end describes it.
    EXPECT_EQ(service->state().transferError(),
              u"The number or address could not be reached. Check it and try again.");
    EXPECT_FALSE(service->state().consultCall());
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");
    EXPECT_EQ(service->state().currentCall()->phase(), VoiceCallPhase::active);
    ASSERT_TRUE(eventSeen(bob, "resumed"));

    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    EXPECT_EQ(exitOf(bob), 0);
    ASSERT_EQ(completed.size(), 1u);
}

// Carol answers the consultation and then leaves the registrar while her call stays up: bob's
// call to her with Replaces finds no one, so the transfer is refused and bob is resumed.
TEST_F(VoiceServiceInteropTest, AWarmTransferToATargetNoLongerRegisteredResumesTheCaller) {
    // Half a second after the phone's wait begins, carol leaves the registrar but keeps her call,
    // so the consultation can connect and the later lookup of her address still fails.
    SipPhoneProcess& carol = startPhone(
        kCarol, {"--answer", "--loopback-media", "--unregister-after", "0.5"}, &server());
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(carol.waitForEvent("registered"));
    ASSERT_TRUE(bob.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(callBobAsAlice());
    EXPECT_TRUE(runTask(service->startConsultTransfer(u"carol"_qs, u"Carol"_qs)));
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return state.transferPhase() == VoiceTransferPhase::consultConnected;
        },
        kCallLimitMs));
    // The transfer must not start earlier. While the registrar still knew carol, bob's call to her
    // would get through and the refusal would not happen.
    ASSERT_TRUE(eventSeen(carol, "unregistered"));

    // A longer limit than usual, because bob first has to try carol, be refused and report that
    // back before the service knows the outcome.
    EXPECT_FALSE(runTask(service->completeAttendedTransfer(), 30'000));
    EXPECT_EQ(service->state().transferPhase(), VoiceTransferPhase::failed);
    EXPECT_EQ(service->state().transferError(), u"The destination did not accept the transfer.");
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return !state.holdPending() && !state.consultCall() && state.currentCall() &&
                   state.currentCall()->phase() == VoiceCallPhase::active;
        },
        kCallLimitMs));
    EXPECT_EQ(service->state().currentCall()->number(), u"bob");
    // Our side ends the consultation; bob's attempt was refused by the registrar.
    ASSERT_TRUE(eventSeen(carol, "ended"));
    EXPECT_EQ(eventText(carol.events("ended").at(0), "originator"), "remote");
    ASSERT_TRUE(eventSeen(bob, "resumed"));
    const auto bobEnds = bob.events("ended");
    ASSERT_FALSE(bobEnds.empty());
    EXPECT_EQ(eventText(bobEnds.at(0), "call"), "transferred");
    // 404 is the registrar's answer to bob's attempt to reach carol. It is his first "ended"
    // event, since his call with the service is still up at this point.
    EXPECT_EQ(eventNumber(bobEnds.at(0), "status"), 404);

    service->hangup();
    ASSERT_TRUE(until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
    // Carol's "unregistered" event came long ago, so exitOf goes straight to waiting for her
    // process. Her call has already ended by now.
    EXPECT_EQ(exitOf(carol), 0);
    // Bob's phone counts its refused transfer as a failed scenario.
    exitOf(bob);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].number(), u"bob");
}

TEST_F(VoiceServiceInteropTest, DisconnectRemovesTheRegistration) {
    ASSERT_NO_FATAL_FAILURE(registerAs(kAlice));
    runTask(service->disconnect());
    EXPECT_EQ(service->state().connectionPhase(), VoiceConnectionPhase::notConfigured);

    // The phase above is only what the service believes. Bob's call asks the server itself, which
    // must no longer have a contact for alice.
    SipPhoneProcess& bob = startPhone(kBob, {"--call", "alice", "--loopback-media"}, &server());
    ASSERT_TRUE(eventSeen(bob, "ended"));
    EXPECT_TRUE(bob.events("ended").at(0).value("failed").toBool());
    // Both answers mean that the server could not deliver the call: 404 for an address not found,
    // 480 for a user who is not available at present.
    EXPECT_THAT(eventNumber(bob.events("ended").at(0), "status"), ::testing::AnyOf(404, 480));
    EXPECT_TRUE(completed.empty());
}

// The remote user of each leg the bridge phone has confirmed so far, by leg name.
std::map<std::string, std::string> bridgeLegs(SipPhoneProcess& bridge) {
    // Keyed by leg name, so a leg confirmed again replaces its entry and the size counts distinct
    // legs. With alice on leg-1 and carol on leg-2 the size is 2.
    std::map<std::string, std::string> legs;
    for (const QJsonObject& event : bridge.events("confirmed")) {
        legs[eventText(event, "call")] = eventText(event, "remote");
    }
    return legs;
}

// Whether the bridge has a confirmed leg from `user`.
bool bridgeHasLegFrom(SipPhoneProcess& bridge, const std::string& user) {
    const auto legs = bridgeLegs(bridge);
    return std::ranges::any_of(legs, [&](const auto& leg) { return leg.second == user; });
}

// Every leg of the bridge has received audio.
bool everyBridgeLegHeardAudio(SipPhoneProcess& bridge) {
    // Without any legs the loop does not run and the result is true, so this says something only
    // after the expected number of legs has been confirmed.
    for (const auto& [leg, remote] : bridgeLegs(bridge)) {
        const auto media = mediaOfCall(bridge, leg);
        if (media.empty() || packetsReceivedAt(media.back()) == 0) {
            return false;
        }
    }
    return true;
}

// The conference hand-over with a sip-phone in the bridge's place: our call with bob, the
// consultation with carol, the bridge leg, then both callers referred to the bridge.
class ConferenceInteropTest : public VoiceServiceInteropTest {
protected:
    // Leaves each conference test with the three phones registered and alice in an active call
    // with bob, which is where the hand-over begins.
    void SetUp() override {
        VoiceServiceInteropTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        // The references from startPhone are kept as pointers because they are set only now, after
        // the fixture was constructed. They stay null when the base skipped or failed.
        bridge = &startPhone(kBridge, {"--bridge", "--loopback-media"}, &server());
        carol = &startPhone(kCarol, {"--answer", "--loopback-media"}, &server());
        bob = &startPhone(kBob, {"--answer", "--loopback-media"}, &server());
        for (SipPhoneProcess* phone : {bridge, carol, bob}) {
            ASSERT_TRUE(phone->waitForEvent("registered")) << phone->name();
        }
        ASSERT_NO_FATAL_FAILURE(callBobAsAlice());
        bridgeUri = QString::fromStdString("sip:bridge@" + server().domain);
    }

    // The three parties are in the bridge and each hears it; only our bridge leg is left.
    void expectEveryoneInTheBridge() {
        // Waits for the third leg before comparing names and audio. everyBridgeLegHeardAudio would
        // accept an incomplete conference as long as the legs present had received something.
        ASSERT_TRUE(processEventsUntil([&] { return bridgeLegs(*bridge).size() == 3; }));
        // The leg names also check the order of arrival: our own leg first, then the consulted
        // party, and the original caller last.
        EXPECT_EQ(bridgeLegs(*bridge),
                  (std::map<std::string, std::string>{
                      {"leg-1", "alice"}, {"leg-2", "carol"}, {"leg-3", "bob"}}));
        EXPECT_TRUE(processEventsUntil([&] { return everyBridgeLegHeardAudio(*bridge); }, 5'000));
        // Our calls with carol and bob were released by our side once each had moved.
        for (SipPhoneProcess* phone : {carol, bob}) {
            ASSERT_TRUE(eventSeen(*phone, "ended")) << phone->name();
            // The first ended call of each phone must be its call with the service, with the role
            // "call". Its newer call to the bridge has to be still up.
            const QJsonObject ended = phone->events("ended").at(0);
            EXPECT_EQ(eventText(ended, "call"), "call") << phone->name();
            EXPECT_EQ(eventText(ended, "originator"), "remote") << phone->name();
        }
        const VoiceState& state = service->state();
        EXPECT_FALSE(state.primaryCall());
        EXPECT_FALSE(state.consultCall());
        EXPECT_EQ(state.transferPhase(), VoiceTransferPhase::idle);
        ASSERT_TRUE(service->conferenceBridge());
        ASSERT_TRUE(state.currentCall());
        EXPECT_EQ(state.currentCall()->phase(), VoiceCallPhase::active);
        // The service is now connected to the bridge, yet the current call still shows the
        // original caller's number and not the bridge's address.
        EXPECT_EQ(state.currentCall()->number(), u"bob");
        // Our digits now go to the bridge, on our own leg.
        service->sendDtmf(u"7"_qs);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                const auto digits = bridge->events("dtmf");
                return std::ranges::any_of(digits, [](const QJsonObject& event) {
                    return eventText(event, "call") == "leg-1" && eventText(event, "digit") == "7";
                });
            },
            5'000));
    }

    // Once our bridge leg is gone the bridge lets the others go, and every phone completes.
    void expectEveryoneGone() {
        ASSERT_TRUE(
            until([](const VoiceState& state) { return !state.currentCall(); }, kCallLimitMs));
        EXPECT_FALSE(service->conferenceBridge());
        EXPECT_EQ(exitOf(*bridge), 0);
        EXPECT_EQ(exitOf(*carol), 0);
        EXPECT_EQ(exitOf(*bob), 0);
        // The whole conference counts as one call: the outgoing one to bob. The consultation and
        // the bridge leg leave no entries of their own.
        ASSERT_EQ(completed.size(), 1u);
        EXPECT_EQ(completed[0].number(), u"bob");
        EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::outgoing);
        EXPECT_EQ(service->state().error(), std::nullopt);
    }

    SipPhoneProcess* bridge = nullptr;
    SipPhoneProcess* carol = nullptr;
    SipPhoneProcess* bob = nullptr;
    QString bridgeUri;
};

TEST_F(ConferenceInteropTest, TheHandOverMovesBothCallersIntoTheBridge) {
    // Preparing puts bob on hold before the second call is placed, and his phone must report that
    // hold.
    EXPECT_TRUE(runTask(service->prepareConference()));
    EXPECT_TRUE(eventSeen(*bob, "held"));
    EXPECT_TRUE(runTask(service->startConsultTransfer(u"carol"_qs, u"Carol"_qs)));
    ASSERT_TRUE(until(
        [](const VoiceState& state) {
            return state.transferPhase() == VoiceTransferPhase::consultConnected;
        },
        kCallLimitMs));

    // Our own leg joins before anyone is referred, so the callers do not arrive in an empty
    // bridge. The result is the Call-ID of that leg, or nothing when joining failed.
    const std::optional<QString> callId = runTask(service->joinConferenceBridge(bridgeUri), 25'000);
    ASSERT_TRUE(callId);
    EXPECT_FALSE(callId->isEmpty());
    const ThreeWayTransferResult consultation =
        runTask(service->referConferenceLeg(ConferenceLeg::consultation, bridgeUri), 30'000);
    EXPECT_TRUE(consultation.accepted) << consultation.message.value_or(u"none"_qs).toStdString();
    // Our call with carol is let go only after her move was accepted. Releasing it earlier would
    // drop her if the bridge had refused.
    service->releaseTransferredConsultation();
    const ThreeWayTransferResult original =
        runTask(service->referConferenceLeg(ConferenceLeg::original, bridgeUri), 30'000);
    EXPECT_TRUE(original.accepted) << original.message.value_or(u"none"_qs).toStdString();
    service->finishConferenceMerge();
    ASSERT_NO_FATAL_FAILURE(expectEveryoneInTheBridge());
    // Bob's call has left the service by now but is not recorded yet. Its entry is written when
    // the conference ends, as expectEveryoneGone checks.
    EXPECT_TRUE(completed.empty());

    service->endConference();
    expectEveryoneGone();
}

// The three-way controller drives the same hand-over against the conference backend over HTTPS,
// which follows the bridge as the real one does: the added caller arriving in the bridge makes
// the operation "consulting", the original caller "merged".
TEST_F(ConferenceInteropTest, AThreeWayCallJoinsEveryoneInTheBridgeUntilEndAll) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    FakeConferenceBackend backend(certificates.serverConfiguration());
    backend.bridgeUri = bridgeUri;
    ASSERT_TRUE(backend.listen());
    ThreeWayApi api(backend.baseUrl(), certificates.authority(),
                    ThreeWayApiAccess{
                        .readAuthenticationGeneration = [] { return qint64{1}; },
                        .readToken = []() -> QCoro::Task<QString> { co_return u"token"_qs; },
                        .renewToken = [](QString) -> QCoro::Task<> { co_return; },
                    },
                    *log, clock, timers);
    InMemoryRecoveryStore store;
    AppDiagnostics journal(clock, timers, *log, QString(), 1);
    ThreeWayController controller(
        api, store, *service,
        ThreeWayControllerEnvironment{
            .clock = clock, .timers = timers, .log = *log, .journal = journal, .secureRandom = [] {
                return quint32{7};
            }});
    // Stands in for the backend's own view of the bridge. The state is read once at the start, so
    // one call moves the operation by one step at most: host_present to consulting when carol is
    // there, then consulting to merged when bob is.
    const auto followTheBridge = [&] {
        const QString id = backend.lastOperationId();
        // Nothing has been asked of the backend yet, so there is no operation to move on.
        if (id.isEmpty()) {
            return;
        }
        const QString state = backend.operations[id].state;
        if (state == u"host_present" && bridgeHasLegFrom(*bridge, "carol")) {
            backend.setState(id, u"consulting"_qs);
        } else if (state == u"consulting" && bridgeHasLegFrom(*bridge, "bob")) {
            backend.setState(id, u"merged"_qs);
        }
    };

    controller.configure(u"acc-1"_qs, u"interop-device"_qs, u"user-1"_qs);
    // Waits only until the preparation is over, whatever its outcome. The check for ready is
    // separate, so a failed preparation reports its message at once and does not run into the
    // limit.
    ASSERT_TRUE(
        processEventsUntil([&] { return controller.readiness() != ThreeWayReadiness::preparing; }));
    ASSERT_EQ(controller.readiness(), ThreeWayReadiness::ready)
        << controller.readinessMessage().value_or(u"none"_qs).toStdString();
    ASSERT_TRUE(controller.canBegin());
    runTask(controller.begin());
    runTask(controller.dial(u"carol"_qs, u"Carol"_qs));
    ASSERT_TRUE(processEventsUntil([&] { return controller.canMerge(); }))
        << threeWayPhaseName(controller.phase()).toStdString();

    // Started without waiting for it, because the merge needs the backend to move on while it
    // runs. Using runTask here would wait for a merge that nobody is helping along.
    const auto merging = start(controller.merge());
    // Each check of this condition also moves the backend on, so the polling itself drives the
    // merge. Both parts are required: the task has finished and the controller has reached
    // connected.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            followTheBridge();
            return merging->done && controller.phase() == ThreeWayPhase::connected;
        },
        60'000))
        << controller.error().value_or(u"no error"_qs).toStdString();
    EXPECT_EQ(controller.error(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(expectEveryoneInTheBridge());
    const auto hosts = backend.server().requestsTo(
        "PUT", "/v1/three-way/operations/" + backend.lastOperationId() + "/host");
    // The controller must tell the backend about our bridge leg exactly once, and with a Call-ID
    // in it.
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_FALSE(hosts[0].json()["hostCallId"].toString().isEmpty());

    runTask(controller.endAll());
    EXPECT_EQ(controller.phase(), ThreeWayPhase::idle);
    EXPECT_EQ(controller.error(), std::nullopt);
    // Ending has to reach the backend too and clear the recovery store, so that no record of a
    // finished conference is left to be picked up again.
    EXPECT_EQ(backend.operations[backend.lastOperationId()].state, u"complete");
    EXPECT_TRUE(store.records.isEmpty());
    expectEveryoneGone();
    // The controller refers to the API, the store and the journal in this scope and to the
    // fixture's service, so it is stopped while they all still exist.
    controller.dispose();
}

}  // namespace
}  // namespace nembra::testing
