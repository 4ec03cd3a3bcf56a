// The real composition root against the fake account service and the test Kamailio, with the
// desktop's keyring and an encrypted database in a temporary home.

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "interop/kamailio_peer.h"
#include "interop/sip_phone_process.h"
#include "interop/sip_phone_scenario.h"
#include "lib/app/app_bootstrap.h"
#include "lib/app/desktop_services.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/session/application/session_controller.h"
#include "support/fake_kazoo_server.h"
#include "support/local_account.h"
#include "support/run_task.h"
#include "support/test_certificates.h"

namespace nembra::testing {
namespace {

bool waitFor(const std::function<bool()>& condition, int limitMs = 20'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// On a Kamailio of its own: the app registers as a test user that parallel tests also use.
class WholeStackTest : public SipPhoneOwnServerTest {
protected:
    void SetUp() override {
        SipPhoneOwnServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus for the keyring";
        }
        ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
        ASSERT_TRUE(accountService.listen());
        const KamailioPeer& peer = server();
        seedLocalAccount(accountService, QString::fromStdString(peer.domain));
        QByteArray bundle;
        for (const QString& pem :
             {certificates.authorityBundlePath(), QString::fromStdString(peer.caFile)}) {
            QFile file(pem);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bundle += file.readAll() + "\n";
        }
        QFile bundleFile(home.filePath("ca-bundle.pem"));
        ASSERT_TRUE(bundleFile.open(QIODevice::WriteOnly));
        bundleFile.write(bundle);
        bundleFile.close();
        const QUrl wss(QString::fromStdString(peer.wssUrl));
        deployment.kazooApiHost = QStringLiteral("127.0.0.1");
        deployment.kazooApiPort = accountService.port();
        deployment.dashboardUrl = QUrl(QStringLiteral("https://127.0.0.1/"));
        deployment.cloudApiKey = QStringLiteral("whole-stack");
        deployment.sipWebSocketHost = wss.host();
        deployment.sipWebSocketPort = wss.port();
        deployment.extraCaBundlePath = bundleFile.fileName();
        // A conference backend nobody answers: three-way calling is built, finds no backend and
        // stays unavailable without holding the rest up.
        deployment.conferenceApiUrl = QUrl(QStringLiteral("https://127.0.0.1:9/"));
    }

    std::unique_ptr<AppBootstrap> start() {
        return runTask(AppBootstrap::create(makeDesktopServices({.clock = clock,
                                                                 .timers = timers,
                                                                 .log = log,
                                                                 .journal = journal,
                                                                 .hostChannels = link.library(),
                                                                 .deployment = deployment,
                                                                 .dataFolder = home.path(),
                                                                 .keychainService = keychainService,
                                                                 .useAudioDevices = false,
                                                                 .loopbackCandidatesOnly = true}),
                                            log));
    }

    QString keychainService =
        QStringLiteral("com.nembra.kolvane.test.%1")
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    TestCertificates certificates;
    FakeKazooServer accountService{certificates.serverConfiguration()};
    QTemporaryDir home;
    DeploymentSettings deployment;
    SystemClock clock;
    QtTimerSource timers;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{clock, timers, redactor, QString()};
    AppDiagnostics journal{clock, timers, log, QString(), 1};
    ChannelLink link;
};

TEST_F(WholeStackTest, SignInRegistersSignOutEndsItAndASecondStartRestoresTheSession) {
    const LocalUser& alice = localUsers().front();
    {
        auto app = start();
        SessionController& controller = app->controller();
        ASSERT_EQ(controller.status(), SessionStatus::signedOut);
        runTask(controller.signIn(
            LoginCredentials({alice.username, alice.password, kLocalAccountName}), true));
        ASSERT_TRUE(waitFor([&] { return controller.isSipRegistered(); }))
            << controller.sipError().value_or(QString()).toStdString();
        // Bob calls and gives up before anyone answers: the call lands in the history.
        SipPhoneProcess& bob = startPhone(kBob, {"--call", "alice", "--loopback-media"}, &server());
        ASSERT_TRUE(waitFor([&] { return controller.voiceState().currentCall().has_value(); }))
            << bob.lastLines(20);
        bob.sendSignal(SIGINT);
        EXPECT_TRUE(waitFor([&] { return !controller.recentCalls().isEmpty(); }));
        runTask(app->dispose());
    }
    {
        auto app = start();  // restored from the database and the keyring, no password typed
        SessionController& controller = app->controller();
        ASSERT_EQ(controller.status(), SessionStatus::signedIn);
        EXPECT_TRUE(waitFor([&] { return controller.isSipRegistered(); }));
        runTask(controller.signOut());
        EXPECT_EQ(controller.status(), SessionStatus::signedOut);
        EXPECT_TRUE(controller.rememberedLogin());
        EXPECT_FALSE(controller.isSipRegistered());
        runTask(app->dispose());
    }
    {
        auto app = start();  // the vault's session entries are gone
        EXPECT_EQ(app->controller().status(), SessionStatus::signedOut);
        EXPECT_TRUE(app->controller().rememberedLogin());
        runTask(app->dispose());
    }
}

}  // namespace
}  // namespace nembra::testing
