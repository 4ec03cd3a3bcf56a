#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/host/nembra_program.h"

namespace {

// Starts the real program offscreen, lets it draw its first frame and quit by itself.
TEST(StartupSmoke, ProgramDrawsItsFirstFrameAndQuitsCleanly) {
    const QString screenshot = QStringLiteral(NEMBRA_BUILD_DIR "/startup-smoke.png");
    QFile::remove(screenshot);

    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const nembra::testing::IsolatedDesktop desktop;
    ASSERT_TRUE(desktop.isReady());

    QProcess program;
    nembra::testing::startNembra(program, dataHome.path(), desktop,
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
