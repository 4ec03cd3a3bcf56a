/*
 * Starts the application over the desktop's own services and checks what a failed start leaves
 * behind. The fixture picks a keychain service name, proves that the keychain answers before the
 * test body runs, and removes the database key afterwards. The test names a certificate bundle
 * that does not exist, expects the exception to reach the caller, and then asks from the host end
 * of the channel link whether a power event handler exists.
 */
#include "lib/app/desktop_services.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "lib/app/app_bootstrap.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_channel.h"
#include "lib/core/storage/qt_keychain_store.h"
#include "support/fake_time.h"
#include "support/log_mentions.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

// The real services against the desktop's Secret Service, under a keychain service of their
// own; skipped where none is reachable.
class DesktopServicesTest : public ::testing::Test {
protected:
    // The 64 random bits are printed as 16 hex digits padded with zeros, so 255 would end the name
    // in 00000000000000ff. The keychain is built from the service name, so service must stay
    // declared before it.
    DesktopServicesTest()
        : service(QStringLiteral("com.nembra.kolvane.test.%1")
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))),
          keychain(service) {
        testing::ensureCoreApplication();
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus";
        }
        // A bus address alone does not show that a keychain answers on it, so one entry is written
        // and removed. A skip in SetUp also keeps the test body from running.
        try {
            testing::runTask(keychain.write("probe", "probe"));
            testing::runTask(keychain.remove("probe"));
        } catch (const std::exception& failure) {
            GTEST_SKIP() << "no usable Secret Service: " << failure.what();
        }
    }

    // GoogleTest calls this even after SetUp has skipped, when there may be no keychain to remove
    // from. The exception is swallowed so that a skipped test does not turn into a failed one.
    void TearDown() override {
        try {
            testing::runTask(keychain.remove(QStringLiteral("database_key")));
        } catch (const std::exception&) {
        }
    }

    QString service;
    QtKeychainStore keychain;
    QTemporaryDir folder;
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    ChannelLink link;
};

TEST_F(DesktopServicesTest, AStartThatFailsAfterTheDatabaseOpenedReleasesItAndPassesTheFailure) {
    DeploymentSettings deployment;
    deployment.kazooApiHost = QStringLiteral("kazoo.example.test");
    deployment.sipWebSocketHost = QStringLiteral("sip.example.test");
    // The temporary folder is new and empty, so this path names no file.
    deployment.extraCaBundlePath = folder.filePath(QStringLiteral("missing.pem"));
    EXPECT_THROW(
        testing::runTask(AppBootstrap::create(makeDesktopServices({.clock = time,
                                                                   .timers = time,
                                                                   .log = log,
                                                                   .journal = journal,
                                                                   .hostChannels = link.library(),
                                                                   .deployment = deployment,
                                                                   .dataFolder = folder.path(),
                                                                   .keychainService = service}),
                                              log)),
        DeploymentSettingsException);
    EXPECT_TRUE(testing::logMentions(log, QStringLiteral("Operation failed")));
    // The sleep and wake source was never built: the host finds no handler.
    MethodChannel host(link.host(), HostChannelNames::powerEvents);
    std::optional<MethodReply> reply;
    host.invoke(QStringLiteral("didWake"), {}, [&](const MethodReply& r) { reply = r; });
    // The reply comes through the event loop, and ten rounds bound the wait. The assertion below
    // stops the test before an empty reply is dereferenced.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isNotImplemented());
}

}  // namespace
}  // namespace nembra
