/*
 * Builds the session root over fake services and checks that page, theme and window follow the
 * session. FakeSessionServices gives the bootstrap two steps, one that makes the session
 * controller and one that initializes it, and several of its fakes share one SessionScript that
 * records calls. ShellFakes is set only by the test that needs a signed-in window. The tests keep
 * a reference to the services after handing over their ownership, act through the controller, the
 * portal or the window, run the event loop, and then read the root.
 */
#include "lib/app/session_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "lib/app/signed_in_shell.h"
#include "lib/core/audio/active_playback_folders.h"
#include "lib/core/audio/ephemeral_audio_file_factory.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/notifications/desktop_notifications.h"
#include "lib/core/portal/portal_color_scheme.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_audio_player.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_cloud_contacts_gateway.h"
#include "support/fake_event_loop.h"
#include "support/fake_media_engine.h"
#include "support/fake_network_availability.h"
#include "support/fake_session_services.h"
#include "support/fake_settings_portal.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace testing;

// Finishes each operation at once and keeps nothing, so code that awaits a notification goes on
// without a desktop notification service.
class SilentNotifications final : public DesktopNotifications {
public:
    QCoro::Task<> initialize(ResponseHandler) override { co_return; }
    QCoro::Task<> requestPermission() override { co_return; }
    QCoro::Task<> post(DesktopNotification) override { co_return; }
    QCoro::Task<> remove(quint32) override { co_return; }
};

// What the signed-in window is built from, over fakes where the services talk to the outside.
struct ShellFakes {
    // The members are initialized in the order of their declaration, not of this list. The
    // identities need the directory, the media engine needs the loop and the playback files need
    // the folder's path, so those three must stay declared ahead of their users.
    ShellFakes(FakeTime& time, AppLog& log)
        : directory(std::make_unique<FakeCloudContactsGateway>(), time, log),
          identities(directory, time, log),
          avatars(std::make_unique<FakeAvatarStorage>(), time, time, log),
          media(loop),
          playbackFiles(log, time, folder.path(), std::make_shared<ActivePlaybackFolders>()) {}

    // The voice service is passed in because the session controller uses the same one: a call
    // placed in the window then shows up in the fake that the test inspects. The rest refers to
    // members, so this object must outlive the window built from it.
    ShellServices services(VoiceService& voice) {
        return {.voice = voice,
                .identities = identities,
                .cloudContacts = directory,
                .avatars = avatars,
                .media = media,
                .notifications = notifications,
                .playbackFiles = playbackFiles,
                .makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); },
                .temporaryDirectory = folder.path()};
    }

    QTemporaryDir folder;
    CloudContactsController directory;
    CallerIdentityResolver identities;
    AvatarController avatars;
    ortane::testing::FakeEventLoop loop;
    ortane::testing::FakeMediaEngine media;
    SilentNotifications notifications;
    EphemeralAudioFileFactory playbackFiles;
};

// A session controller over the session fakes, built as the composition root builds it.
class FakeSessionServices final : public AppServices {
public:
    // One script goes to the repository, the queue and the other session fakes, so calls they
    // record there stand in one common order. The voice and network fakes take no script, and the
    // voice fake keeps a call list of its own.
    FakeSessionServices(SessionScript& script, FakeTime& time, AppLog& log, AppDiagnostics& journal)
        : repository(script),
          powerEvents(script),
          queue(script),
          cloudContacts(script),
          threeWay(script),
          avatars(script),
          script_(script),
          time_(time),
          log_(log),
          journal_(journal) {}

    // The order of the steps matters: the second dereferences the controller that the first one
    // makes. Both capture this, which stays valid because the object lives on the heap and only
    // its owning pointer is moved.
    std::vector<BootstrapStep> steps() override {
        return {{QStringLiteral("controller"),
                 [this]() -> QCoro::Task<> {
                     controller_ = std::make_unique<SessionController>(
                         SessionControllerServices{repository, voice, powerEvents, queue,
                                                   cloudContacts, threeWay, avatars, network},
                         SessionControllerEnvironment{
                             .clock = time_,
                             .timers = time_,
                             .log = log_,
                             .journal = journal_,
                             .sipWebSocketUrl = QStringLiteral("wss://sip.example.test:5065"),
                             .makeCallerIdentity =
                                 [this](SessionCloudContacts&) {
                                     return std::make_unique<FakeCallerIdentity>(script_);
                                 },
                             .makeSupervisor = [this](VoiceService&, NetworkAvailability&)
                                 -> std::unique_ptr<VoiceSupervision> {
                                 return std::make_unique<FakeVoiceSupervision>(script_);
                             }});
                     co_return;
                 }},
                {QStringLiteral("initialize"), [this] { return controller_->initialize(); }}};
    }
    // Must not be called before the first bootstrap step has run, since the pointer is null until
    // then.
    SessionController& controller() override { return *controller_; }
    void disposeController() override { controller_->dispose(); }
    // Without the shell fakes there is nothing to build a window from, and the empty result says
    // so. The session itself works either way, which lets two of the tests leave the window out.
    std::optional<ShellServices> shellServices() override {
        if (!shell) {
            return std::nullopt;
        }
        return shell->services(voice);
    }
    // There is no database here; the recorded name lets a test check where closing comes among the
    // scripted calls.
    QCoro::Task<> closeDatabase() override {
        script_.calls.push_back(QStringLiteral("database.close"));
        co_return;
    }

    FakeSessionRepository repository;
    FakeVoiceService voice;
    FakePowerEventSource powerEvents;
    FakeSessionQueue queue;
    FakeSessionCloudContacts cloudContacts;
    FakeSessionThreeWay threeWay;
    FakeSessionAvatars avatars;
    FakeNetworkAvailability network;
    // Set to build the signed-in window.
    std::unique_ptr<ShellFakes> shell;

private:
    SessionScript& script_;
    FakeTime& time_;
    AppLog& log_;
    AppDiagnostics& journal_;
    // Declared last, so it is destroyed first, while the fakes it was built over still exist.
    std::unique_ptr<SessionController> controller_;
};

// Two connections to a private bus stand for the two sides: one serves the settings portal and the
// other reads it. A change made in the portal has to travel over the bus, through the colour
// scheme reader and the root, before the theme turns.
TEST(SessionRootTest, UnderAutoTheThemeFollowsTheDesktopsLiveLightOrDarkChange) {
    ensureCoreApplication();
    PrivateDbusDaemon bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The process id keeps the names of parallel runs apart: process 4321 gets a name ending in
    // r4321. The letter is needed because no element of a well-known bus name may begin with a
    // digit. The final 2 is the scheme the portal starts with, which means light.
    FakeSettingsPortal portal(bus.connect("portal"),
                              QStringLiteral("org.nembra.test.Settings.r%1").arg(::getpid()), 2);
    ASSERT_TRUE(portal.registered());
    PortalColorScheme scheme(bus.connect("reader"), portal.service());
    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    SpTheme theme(true);
    // Tasks that the coordinator defers are dropped here, since this test looks only at the theme.
    ExternalDialCoordinator phoneLinks(time, time, journal, [](std::function<void()>) {});
    auto owned = std::make_unique<FakeSessionServices>(script, time, log, journal);
    // Taken before the pointer is moved from; the object keeps its address, so the reference goes
    // on working after the bootstrap owns it.
    FakeSessionServices& services = *owned;
    SessionRoot root(runTask(AppBootstrap::create(std::move(owned), log)),
                     {.theme = theme,
                      .log = log,
                      .phoneLinks = phoneLinks,
                      .systemIsDark = [&scheme] { return scheme.prefersDark().value_or(false); },
                      .systemColorScheme = &scheme});
    scheme.start();
    // The theme follows the desktop only under the automatic appearance, so any other value would
    // make the waits below meaningless.
    ASSERT_EQ(services.controller().appearance(), AppAppearance::automatic);
    // An empty preference does not compare equal to false, so this waits for an actual answer from
    // the portal and does not pass just because none has come yet.
    ASSERT_TRUE(processEventsUntil([&] { return scheme.prefersDark() == false; }));
    EXPECT_FALSE(theme.isDark());

    // In the portal's setting 1 asks for dark and 2 for light. Going to 1 and back to 2 shows that
    // the theme follows in both directions.
    portal.setColorScheme(1);
    EXPECT_TRUE(processEventsUntil([&] { return theme.isDark(); }));
    portal.setColorScheme(2);
    EXPECT_TRUE(processEventsUntil([&] { return !theme.isDark(); }));
    runTask(root.dispose());
}

TEST(SessionRootTest, TheRootViewFollowsTheControllerAndTheCoordinatorItsSession) {
    ensureCoreApplication();
    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    SpTheme theme;
    // The deferred tasks are collected but never run. The signed-in state checked below therefore
    // has to change in the coordinator directly, without waiting for one of them.
    std::vector<std::function<void()>> deferred;
    ExternalDialCoordinator phoneLinks(
        time, time, journal, [&](std::function<void()> task) { deferred.push_back(task); });
    auto owned = std::make_unique<FakeSessionServices>(script, time, log, journal);
    FakeSessionServices& services = *owned;
    SessionRoot root(runTask(AppBootstrap::create(std::move(owned), log)),
                     {.theme = theme, .log = log, .phoneLinks = phoneLinks, .systemIsDark = [] {
                          return false;
                      }});
    EXPECT_EQ(root.page(), QStringLiteral("login-desktop"));
    EXPECT_FALSE(phoneLinks.signedIn());

    runTask(services.controller().signIn(
        LoginCredentials({QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("acme")})));
    // The sign-in task has finished by now, but what follows from it may still be queued as
    // events. Twenty rounds let events posted by other events run too.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(root.page(), QStringLiteral("softphone-desktop"));
    EXPECT_TRUE(phoneLinks.signedIn());

    runTask(root.dispose());
    // The voice fake and the script keep separate lists. The two checks show that closing the
    // database is the last scripted call and disposal the last voice call, but not which of them
    // came first.
    EXPECT_EQ(script.calls.back(), QStringLiteral("database.close"));
    EXPECT_EQ(services.voice.calls.back(), QStringLiteral("dispose"));
}

}  // namespace
}  // namespace nembra

namespace nembra {
namespace {

using namespace testing;

// Objects passed to deleteLater wait for a DeferredDelete event, which processEvents does not
// deliver when no event loop is running. Sending those events explicitly, for whatever receiver,
// destroys the objects, so that a QPointer to one of them turns null. The rounds repeat because a
// destruction may post further events.
void settleEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SessionRootTest, EachSignedInPeriodHasAWindowWithItsOwnCallsAndScreens) {
    ensureCoreApplication();
    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    SpTheme theme;
    ExternalDialCoordinator phoneLinks(time, time, journal, [](std::function<void()>) {});
    auto owned = std::make_unique<FakeSessionServices>(script, time, log, journal);
    FakeSessionServices& services = *owned;
    // Set before the services are handed over, so that shellServices has a window's parts to
    // return whenever it is asked.
    services.shell = std::make_unique<ShellFakes>(time, log);
    // The clock, the timers and the journal are passed here but left out by the two tests that
    // build no window.
    SessionRoot root(runTask(AppBootstrap::create(std::move(owned), log)),
                     {.theme = theme,
                      .log = log,
                      .phoneLinks = phoneLinks,
                      .systemIsDark = [] { return false; },
                      .clock = &time,
                      .timers = &time,
                      .journal = &journal});
    auto* app = qobject_cast<SoftphoneAppModel*>(root.rootModel());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->shellSource(), QUrl(QStringLiteral("qrc:/Nembra/App/SignedInDesktop.qml")));

    runTask(services.controller().signIn(
        LoginCredentials({QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("acme")})));
    settleEvents();
    // A QPointer turns null when its object is destroyed, which is how the end of the test can
    // tell that the window is gone. A plain pointer would dangle there.
    QPointer<SignedInShell> shell = qobject_cast<SignedInShell*>(app->pageModel());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->frameModel().section(), QStringLiteral("home"));

    // Calls go through the window's own controller to the voice service.
    services.voice.change({.registration = VoiceRegistrationPhase::registered,
                           .transport = VoiceTransportPhase::connected});
    // The fake records the number before the name, so the arguments Bob and 2002 appear as
    // "makeCall 2002 Bob"; the third argument is not part of the entry. On a mismatch the message
    // lists the requests that were made.
    shell->calls().startOutbound(QStringLiteral("Bob"), QStringLiteral("2002"),
                                 QStringLiteral("B"));
    EXPECT_TRUE(services.voice.requests.contains(QStringLiteral("makeCall 2002 Bob")))
        << services.voice.requests.join(QLatin1Char('\n')).toStdString();

    // A screen's model lives exactly as long as the view it was made for.
    auto owner = std::make_unique<QObject>();
    QPointer<QObject> voicemail = shell->screenModel(QStringLiteral("voicemail"), owner.get());
    EXPECT_NE(qobject_cast<VoicemailScreenModel*>(voicemail), nullptr);
    for (const QString key :
         {"home", "contacts", "feature-codes", "settings", "troubleshooting", "profile-photo"}) {
        EXPECT_NE(shell->screenModel(key, owner.get()), nullptr) << key.toStdString();
    }
    // An unknown key gives null and not some default screen.
    EXPECT_EQ(shell->screenModel(QStringLiteral("elsewhere"), owner.get()), nullptr);
    owner.reset();
    // No events are processed after the owner is reset, so the model has to go with it immediately
    // and not at some later turn of the event loop.
    EXPECT_TRUE(voicemail.isNull());

    // The feature-code page opens where it was left.
    auto firstShowing = std::make_unique<QObject>();
    auto* codes = qobject_cast<FeatureCodesModel*>(
        shell->screenModel(QStringLiteral("feature-codes"), firstShowing.get()));
    ASSERT_NE(codes, nullptr);
    // The position is set on a model that dies with its owner on the next line. The second model
    // can only read 312 if the window keeps the position outside the models. From the reset until
    // it is assigned again, codes must not be used.
    codes->setScrollPosition(312);
    firstShowing.reset();
    auto secondShowing = std::make_unique<QObject>();
    codes = qobject_cast<FeatureCodesModel*>(
        shell->screenModel(QStringLiteral("feature-codes"), secondShowing.get()));
    EXPECT_EQ(codes->scrollPosition(), 312);

    // Signing out takes the window and its controller away.
    runTask(services.controller().signOut());
    // The window is looked at only after the events have run, since its removal may be waiting
    // among them.
    settleEvents();
    EXPECT_EQ(root.page(), QStringLiteral("login-desktop"));
    EXPECT_TRUE(shell.isNull());
    runTask(root.dispose());
}

}  // namespace
}  // namespace nembra
