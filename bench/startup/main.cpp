// startup-bench: starts the real program offscreen and prints the time from process start to
// its first frame of the sign-in screen, and its resident memory 5 s after start.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

QProcessEnvironment offscreen(const QTemporaryDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    return environment;
}

// The program saves its first frame and quits; the time to that point bounds the first frame.
double firstFrameMs(const QTemporaryDir& home) {
    const QString frame = home.filePath("first-frame.png");
    QProcess program;
    program.setProcessEnvironment(offscreen(home));
    QElapsedTimer clock;
    clock.start();
    program.start(NEMBRA_PROGRAM, {"--screenshot-and-quit", frame});
    if (!program.waitForFinished(30'000) || !QFileInfo::exists(frame)) {
        return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// VmRSS of a running process in kB, or -1.
long residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

long residentAfterFiveSecondsKb(const QTemporaryDir& home) {
    QProcess program;
    program.setProcessEnvironment(offscreen(home));
    program.start(NEMBRA_PROGRAM, {});
    if (!program.waitForStarted(10'000)) {
        return -1;
    }
    QThread::sleep(5);
    const long kb = residentKb(program.processId());
    program.terminate();
    if (!program.waitForFinished(10'000)) {
        program.kill();
        program.waitForFinished(5'000);
    }
    return kb;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    double best = -1;
    for (int run = 0; run < 5; ++run) {
        const double ms = firstFrameMs(home);
        if (ms >= 0 && (best < 0 || ms < best)) {
            best = ms;
        }
    }
    const long kb = residentAfterFiveSecondsKb(home);
    std::printf("first frame of the sign-in screen: %.0f ms (best of 5; goal under 1000 ms)\n",
                best);
    std::printf("resident memory 5 s after start: %.1f MB (goal under 80 MB)\n", kb / 1024.0);
    return best >= 0 && kb >= 0 ? 0 : 1;
}
