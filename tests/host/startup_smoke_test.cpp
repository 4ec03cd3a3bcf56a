#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

namespace {

// Starts the real program offscreen, lets it draw its first frame and quit by itself.
TEST(StartupSmoke, ProgramDrawsItsFirstFrameAndQuitsCleanly) {
    const QString screenshot = QStringLiteral(NEMBRA_BUILD_DIR "/startup-smoke.png");
    QFile::remove(screenshot);

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
    // The start-up screen paints the window's dark background.
    EXPECT_EQ(frame.pixelColor(5, 5), QColor::fromRgb(11, 20, 24));
}

}  // namespace
