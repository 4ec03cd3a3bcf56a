/*
 * Checks how the signed-in window's settings and contacts sources pass on the outcome of a change.
 * The fixture signs in a session controller over fakes and connects it, through an adapter, to a
 * cloud directory controller whose gateway the test can make fail. One test saves through the
 * settings source before and after sign-out, and the other drives the contacts screen model while
 * the gateway refuses to save. Work started from the screen is finished by settle(), which also
 * moves the fake clock.
 */
#include "lib/app/shell_session_sources.h"

#include <gtest/gtest.h>

#include "lib/app/session_adapters.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/account/data/stale_session_error.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "support/fake_call_audio_feedback.h"
#include "support/fake_call_notification_service.h"
#include "support/fake_caller_identity_lookup.h"
#include "support/fake_cloud_contacts_gateway.h"
#include "support/fake_network_availability.h"
#include "support/fake_session_services.h"
#include "support/fake_three_way_call_control.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace testing;

// The real session controller, signed in over the session fakes, with the real cloud directory
// controller behind it (its service a fake that the test makes refuse).
class ShellSessionSourcesTest : public ::testing::Test {
protected:
    // Leaves the controller initialized and signed in, so a test body starts with a session. The
    // parts are built from the inside out: gateway, directory, adapter, controller.
    ShellSessionSourcesTest() {
        ensureCoreApplication();
        auto gateway = std::make_unique<FakeCloudContactsGateway>();
        // The plain pointer is taken before the move, because the unique pointer is null
        // afterwards. It owns nothing and is good only while the directory controller lives.
        cloud = gateway.get();
        directory = std::make_unique<CloudContactsController>(std::move(gateway), time, log);
        sessionDirectory = adaptCloudContacts(*directory);
        controller = std::make_unique<SessionController>(
            SessionControllerServices{repository, voice, powerEvents, queue, *sessionDirectory,
                                      threeWay, avatars, network},
            SessionControllerEnvironment{
                .clock = time,
                .timers = time,
                .log = log,
                .journal = journal,
                .sipWebSocketUrl = QStringLiteral("wss://sip.example.test:5065"),
                .makeCallerIdentity =
                    [this](SessionCloudContacts&) {
                        return std::make_unique<FakeCallerIdentity>(script);
                    },
                .makeSupervisor = [this](VoiceService&, NetworkAvailability&)
                    -> std::unique_ptr<VoiceSupervision> {
                    return std::make_unique<FakeVoiceSupervision>(script);
                }});
        // Initialization is completed before the sign-in starts, the same order that the bootstrap
        // steps follow in the application's tests.
        runTask(controller->initialize());
        runTask(controller->signIn(LoginCredentials(
            {QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("acme")})));
    }

    // Runs before any member is destroyed, so the controller is disposed while its services still
    // exist.
    ~ShellSessionSourcesTest() override { controller->dispose(); }

    // Alternates between running events and moving the fake clock, because a timer that fires may
    // post events and an event may start a timer. The twenty rounds advance time by 20 × 10 = 200
    // ms, so a longer delay would not elapse here.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            time.advance(std::chrono::milliseconds(10));
        }
    }

    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    FakeSessionRepository repository{script};
    FakeVoiceService voice;
    FakePowerEventSource powerEvents{script};
    FakeSessionQueue queue{script};
    FakeSessionThreeWay threeWay{script};
    FakeSessionAvatars avatars{script};
    FakeNetworkAvailability network;
    FakeCloudContactsGateway* cloud = nullptr;
    std::unique_ptr<CloudContactsController> directory;
    std::unique_ptr<SessionCloudContacts> sessionDirectory;
    // Declared after the adapter, which is declared after the directory. Destruction runs the
    // other way, so nothing here outlives what it was built over.
    std::unique_ptr<SessionController> controller;
};

// After sign-out there is no session to save to. A task that simply finished would look to the
// settings screen like a saved value, so the source must end it with StaleSessionError, both for
// the caller ID and for the device.
TEST_F(ShellSessionSourcesTest, ASaveTheControllerSkipsIsNotReportedAsDone) {
    FakeCallerIdentityLookup identities;
    FakeThreeWayCallControl threeWayCalls;
    CallController calls({.voice = voice,
                          .identities = identities,
                          .threeWay = threeWayCalls,
                          .feedback = std::make_unique<FakeCallAudioFeedback>(),
                          .notifications = std::make_unique<FakeCallNotificationService>(),
                          .clock = time,
                          .timers = time,
                          .log = log});
    ShellSettingsSource settings(*controller, calls, {}, std::nullopt);
    // An exception would escape here and fail the test, so this line shows that the error below
    // comes from the sign-out and not from the call itself.
    runTask(settings.setCallerId(QStringLiteral("+15550100")));  // signed in: saved

    runTask(controller->signOut());
    EXPECT_THROW(runTask(settings.setCallerId(QStringLiteral("+15550101"))), StaleSessionError);
    EXPECT_THROW(
        runTask(settings.selectDevice(
            UserDevice({.id = QStringLiteral("device-1"), .name = QStringLiteral("Desk")}), false)),
        StaleSessionError);
}

TEST_F(ShellSessionSourcesTest, AFailedFavouriteShowsTheDirectoryServicesOwnText) {
    const UserSession session = *controller->session();
    // Plays the part of the account service and delivers a contact list to the listener registered
    // for this account. The screen needs user-2 to be known before it can mark it, and at() throws
    // if nobody is listening.
    repository.contactListeners.at(session.accountId())(
        {Contact({.id = QStringLiteral("user-2"), .name = QStringLiteral("Bob Jones")})});
    // From here on each save is refused with a text of the directory's own, which the screen must
    // show unchanged and not replace with a general message.
    cloud->save = [](const QString&, const QString&) {
        throw CloudContactsException(CloudContactsException::kCloudUnreachable);
    };
    ShellContactsSource source(*controller, *directory, [](auto&&...) {});
    ContactsScreenModel screen(source, time, {}, &log);

    screen.toggleFavorite(QStringLiteral("user-2"));
    settle();
    EXPECT_EQ(screen.preferenceError(), CloudContactsException::kCloudUnreachable);
    // The request reached the gateway exactly once: the refusal came from there and was not
    // retried within the 200 ms that settle() covers.
    EXPECT_EQ(cloud->count(QStringLiteral("saveCompanyPreference")), 1);

    screen.toggleHidden(QStringLiteral("user-2"));
    settle();
    EXPECT_EQ(screen.preferenceError(), CloudContactsException::kCloudUnreachable);
}

}  // namespace
}  // namespace nembra
