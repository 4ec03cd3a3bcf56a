#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/private_dbus_daemon.h"

namespace {

// Starts the real program offscreen, lets it draw its first frame and quit by itself.
TEST(StartupSmoke, ProgramDrawsItsFirstFrameAndQuitsCleanly) {
    const QString screenshot = QStringLiteral(NEMBRA_BUILD_DIR "/startup-smoke.png");
    QFile::remove(screenshot);

    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    // A runtime folder of its own, so the lock of another running copy does not hand this start
    // over.
    QTemporaryDir runtimeFolder;
    ASSERT_TRUE(runtimeFolder.isValid());
    // And a session bus of its own, where no other copy owns the program's bus name.
    nembra::testing::PrivateDbusDaemon sessionBus;
    ASSERT_FALSE(sessionBus.address().isEmpty());

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(NEMBRA_PROGRAM),
                  {QStringLiteral("--screenshot-and-quit"), screenshot});

    ASSERT_TRUE(program.waitForStarted(10'000));
    ASSERT_TRUE(program.waitForFinished(60'000)) << "the program did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QImage frame(screenshot);
    ASSERT_FALSE(frame.isNull()) << "no screenshot at " << screenshot.toStdString();
    EXPECT_EQ(frame.size(), QSize(1280, 910));
    // The first frame paints the window's dark background below the 44 high title bar.
    EXPECT_EQ(frame.pixelColor(5, 100), QColor::fromRgb(11, 20, 24));

    // The launch left its journal and troubleshooting log in the user's data folder.
    const QDir diagnostics(dataHome.filePath(QStringLiteral("Nembra/diagnostics")));
    EXPECT_FALSE(
        diagnostics.entryList({QStringLiteral("diagnostics-*.json")}, QDir::Files).isEmpty())
        << diagnostics.path().toStdString();
    EXPECT_FALSE(QDir(diagnostics.filePath(QStringLiteral("troubleshooting")))
                     .entryList({QStringLiteral("*.jsonl")}, QDir::Files)
                     .isEmpty());
}

}  // namespace
