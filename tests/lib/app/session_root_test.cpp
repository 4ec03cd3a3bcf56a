#include "lib/app/session_root.h"

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "lib/features/session/application/session_controller.h"
#include "support/fake_network_availability.h"
#include "support/fake_session_services.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace testing;

// A session controller over the session fakes, built as the composition root builds it.
class FakeSessionServices final : public AppServices {
public:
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
    SessionController& controller() override { return *controller_; }
    void disposeController() override { controller_->dispose(); }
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

private:
    SessionScript& script_;
    FakeTime& time_;
    AppLog& log_;
    AppDiagnostics& journal_;
    std::unique_ptr<SessionController> controller_;
};

TEST(SessionRootTest, TheRootViewFollowsTheControllerAndTheCoordinatorItsSession) {
    ensureCoreApplication();
    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    SpTheme theme;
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
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(root.page(), QStringLiteral("softphone-desktop"));
    EXPECT_TRUE(phoneLinks.signedIn());

    runTask(root.dispose());
    EXPECT_EQ(script.calls.back(), QStringLiteral("database.close"));
    EXPECT_EQ(services.voice.calls.back(), QStringLiteral("dispose"));
}

}  // namespace
}  // namespace nembra
