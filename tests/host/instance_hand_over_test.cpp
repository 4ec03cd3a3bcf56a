/*
 * Starts the real program as separate processes to check that one copy stays running and later
 * ones hand their links to it. Each test has its own session bus and temporary folders, passed
 * through the environment, so it stays apart from a copy the user is running. Tests with a second
 * copy first wait until the bus name is owned, then let the newcomer exit and look for its link in
 * the first copy's log.
 */
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"

namespace {

using nembra::testing::processEventsUntil;

// Two copies of the real program under a session bus of the test's own.
class InstanceHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(runtimeFolder.isValid() && dataHome.isValid());
    }

    // The first copy runs until it is stopped, and it has to be gone before the fixture removes
    // its bus and folders.
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10'000);
        }
    }

    // A given runtime folder replaces the shared one, which moves the lock but not the bus. The
    // system bus address points nowhere, which keeps the machine's real services out of the test.
    // A failed assertion here only ends this method, not the calling test.
    void launch(QProcess& program, const QStringList& arguments, const QString& runtime = {}) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           runtime.isEmpty() ? runtimeFolder.path() : runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(NEMBRA_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10'000));
    }

    bool firstOwnsTheBusName() {
        return processEventsUntil([this] {
            return watcher.interface()
                ->isServiceRegistered(QStringLiteral("com.nembra.Softphone"))
                .value();
        });
    }

    // Whether the first copy's log shows `line` within the limit.
    bool firstLogs(const QString& line) {
        return processEventsUntil([this, &line] {
            first.waitForReadyRead(50);
            // Reading takes the text out of the process, so it is collected in firstLog; a line
            // that arrives in two pieces, or before it is asked for, is still found.
            firstLog += QString::fromUtf8(first.readAllStandardError());
            return firstLog.contains(line);
        });
    }

    nembra::testing::PrivateDbusDaemon bus;
    QDBusConnection watcher = bus.connect(QStringLiteral("watcher"));
    QTemporaryDir runtimeFolder;
    QTemporaryDir dataHome;
    QProcess first;
    QString firstLog;
};

TEST_F(InstanceHandOverTest, ASecondLaunchPassesItsLinkToTheFirstAndEnds) {
    launch(first, {});
    // Without this wait both copies could be starting at once, and the second might become the
    // first.
    ASSERT_TRUE(firstOwnsTheBusName());

    QProcess second;
    launch(second, {QStringLiteral("tel:+15550100")});
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(firstLogs(QStringLiteral("[PhoneLinks] link 1 waits (1 pending)")))
        << firstLog.toStdString();

    // Without links it only asks the first to come forward.
    QProcess third;
    launch(third, {});
    ASSERT_TRUE(third.waitForFinished(30'000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(InstanceHandOverTest, ALaunchWithAnotherLockFolderStillHandsOverToTheBusNamesOwner) {
    launch(first, {});
    ASSERT_TRUE(firstOwnsTheBusName());
    // The lock in this folder is free, so only the owned bus name can tell the second copy that
    // another one runs.
    QTemporaryDir otherRuntime;
    QProcess second;
    launch(second, {QStringLiteral("tel:200")}, otherRuntime.path());
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(firstLogs(QStringLiteral("[PhoneLinks] link 1 waits (1 pending)")));
}

TEST_F(InstanceHandOverTest, ASymbolicLinkAsTheLockFileStopsTheStartWithTheReason) {
    // The link's target is never created. ELOOP is what open reports for a symbolic link it was
    // told not to follow, so following the link would fail this test.
    QDir(runtimeFolder.path()).mkdir(QStringLiteral("nembra"));
    ASSERT_TRUE(QFile::link(runtimeFolder.filePath(QStringLiteral("elsewhere")),
                            runtimeFolder.filePath(QStringLiteral("nembra/instance.lock"))));
    launch(first, {});
    ASSERT_TRUE(first.waitForFinished(30'000));
    // A refused start also exits with 0, so the reason has to be read from the log.
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(first.readAllStandardError())
                    .contains(QStringLiteral("Nembra couldn\u2019t start: The app could not "
                                             "secure its single-instance lock. unavailable(%1)")
                                  .arg(ELOOP)));
    EXPECT_FALSE(watcher.interface()->isServiceRegistered(QStringLiteral("com.nembra.Softphone")));
}

TEST_F(InstanceHandOverTest, TheFirstLaunchTakesItsOwnLinks) {
    launch(first, {QStringLiteral("callto:5550101"), QStringLiteral("https://example.com/")});
    EXPECT_TRUE(firstLogs(QStringLiteral("[PhoneLinks] link 1 waits (1 pending)")));
    ASSERT_TRUE(firstOwnsTheBusName());
    // The web address isn't taken as a phone link, so no second link is logged.
    EXPECT_FALSE(firstLog.contains(QStringLiteral("link 2")));
}

}  // namespace
