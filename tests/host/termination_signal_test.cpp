#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "tests/host/nembra_program.h"

namespace {

QByteArray readAll(const QDir& folder, const QString& pattern) {
    QByteArray content;
    for (const QString& name : folder.entryList({pattern}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            content += file.readAll();
        }
    }
    return content;
}

// A session that ends (a log-out, a shut-down) sends the program SIGTERM; a terminal's Ctrl+C
// sends SIGINT. Either is a normal quit: the program exits cleanly and the troubleshooting log
// keeps the line written at the signal, which only a flush on the way out can save.
TEST(TerminationSignal, QuitsCleanlyAndKeepsTheLastLogBatch) {
    const std::pair<int, const char*> cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dataHome;
        ASSERT_TRUE(dataHome.isValid());
        const QDir diagnostics(dataHome.filePath(QStringLiteral("Nembra/diagnostics")));
        const QDir troubleshooting(diagnostics.filePath(QStringLiteral("troubleshooting")));

        const nembra::testing::IsolatedDesktop desktop;
        ASSERT_TRUE(desktop.isReady());

        QProcess program;
        nembra::testing::startNembra(program, dataHome.path(), desktop);
        ASSERT_TRUE(program.waitForStarted(10'000));

        // Journal and log on disk: the program runs its event loop and watches for the signals.
        const auto started = [&] {
            return !readAll(diagnostics, QStringLiteral("diagnostics-*.json")).isEmpty() &&
                   !readAll(troubleshooting, QStringLiteral("*.jsonl")).isEmpty();
        };
        for (int waited = 0; !started(); waited += 50) {
            ASSERT_LT(waited, 30'000) << "the program wrote no journal or log";
            ASSERT_EQ(program.state(), QProcess::Running);
            QThread::msleep(50);
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(30'000)) << "the program did not quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        EXPECT_TRUE(readAll(troubleshooting, QStringLiteral("*.jsonl"))
                        .contains(QByteArray("Quitting on ") + name));
        EXPECT_TRUE(readAll(diagnostics, QStringLiteral("diagnostics-*.json")).contains("startup"));
    }
}

}  // namespace
