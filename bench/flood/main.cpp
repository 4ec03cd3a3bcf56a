// flood-bench [REQUESTS] [SECONDS]: a WebSocket server on loopback sends REQUESTS (default 20,000)
// OPTIONS spread over SECONDS (default 1) to a user agent on the real Qt WebSocket transport.
// Prints the requests answered per second, the event loop's longest stall (measured by a 5 ms
// timer on the phone's loop) and the resident memory before, at the end and 5 s after the end.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/common/command_line.h"
#include "bench/resident_memory.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"

namespace {

// Drops each log event, so that writing logs takes no part in the measured times.
class SilentSink final : public ortane::LogSink {
public:
    void output(const ortane::LogEvent&) override {}
};

// arg() replaces every %1, so the branch, the From tag and the Call-ID all differ between
// requests. Each one is thus a new transaction to the user agent, not a retransmission it could
// answer from memory.
QString options(int i) {
    return QString(
               "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
               "Via: SIP/2.0/WS flood.invalid;branch=z9hG4bKflood%1\r\n"
               "Max-Forwards: 70\r\n"
               "To: <sip:alice@127.0.0.1>\r\n"
               "From: <sip:flood@flood.invalid>;tag=flood%1\r\n"
               "Call-ID: flood-%1\r\n"
               "CSeq: 1 OPTIONS\r\n"
               "Content-Length: 0\r\n\r\n")
        .arg(i);
}

constexpr const char* kUsage =
    "usage: flood-bench [REQUESTS] [SECONDS] [--help]\n"
    "Sends REQUESTS OPTIONS (default 20000, at most 10000000) spread over SECONDS (default 1)\n"
    "from a WebSocket server on loopback to a user agent on the real Qt WebSocket transport, and\n"
    "prints the requests answered per second, the event loop's longest stall and the resident\n"
    "memory before, at the end and 5 s after the end.\n";

// The server and the user agent share this thread and its event loop. Neither makes progress
// unless events are processed, which is what waitFor does below.
int flood(int argc, char** argv, int requests, double seconds) {
    QCoreApplication app(argc, argv);

    QWebSocketServer server("flood", QWebSocketServer::NonSecureMode);
    server.setSupportedSubprotocols({"sip"});
    // Port 0 lets the system pick a free port; serverPort() gives it to the user agent's address
    // below.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    QWebSocket* peer = nullptr;
    int answered = 0;
    QElapsedTimer clock;
    qint64 lastAnswerMs = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QWebSocket::textMessageReceived, [&](const QString& text) {
            // Only a 200 counts as an answer. The time of the last one is kept so that the rate
            // leaves out any waiting after it.
            if (text.startsWith("SIP/2.0 200")) {
                ++answered;
                lastAnswerMs = clock.elapsed();
            }
        });
    });

    nembra::QtEventLoop loop;
    nembra::QtWebSocketClientFactory clients(loop);
    ortane::SecureRandomSource random;
    ortane::SIPUAHelper helper(std::make_unique<ortane::Logger>(std::make_unique<SilentSink>()),
                               ortane::SipStackServices{loop, clients, random, nullptr});
    ortane::UaSettings settings;
    settings.uri = "sip:alice@127.0.0.1";
    settings.webSocketUrl = QString("ws://127.0.0.1:%1").arg(server.serverPort()).toStdString();
    settings.authorizationUser = "alice";
    settings.password = "unused";
    settings.transportType = ortane::TransportType::WS;
    // Without registration the server here never has to answer a REGISTER, and the password goes
    // unused.
    settings.register_ = false;
    helper.start(settings);

    // The longest gap between two turns of a 5 ms timer on the phone's loop.
    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    // restart() returns the milliseconds since the last turn and begins the next count. A turn
    // that comes 45 ms after the one before records a stall of 40.
    loop.startTimer(std::chrono::milliseconds(5), true,
                    [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart() - 5); });

    // Processes events in steps of up to 5 ms until the condition holds or the limit passes. It
    // does not say which of the two ended it, so callers check the outcome themselves.
    const auto waitFor = [&](auto done, int limitMs) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    waitFor([&] { return peer != nullptr; }, 5'000);
    if (peer == nullptr) {
        std::fprintf(stderr, "the user agent never connected\n");
        return 1;
    }
    // A condition that is never true makes this a plain pause with events still processed, letting
    // the connection settle before the idle reading.
    waitFor([] { return false; }, 300);
    const double idleMb = residentMegabytes();
    // Stalls from start-up and connecting are discarded here.
    longestStallMs = 0;

    // The flood: a slice every 10 ms.
    const int slices = std::max(1, static_cast<int>(seconds * 100));
    clock.start();
    for (int slice = 0, sent = 0; slice < slices; ++slice) {
        // The target is cumulative, so rounding never loses a request: 250 requests in 100 slices
        // reach 2, 5, 7 and so on, and the last slice reaches exactly 250.
        const int until = requests * (slice + 1) / slices;
        for (; sent < until; ++sent) {
            peer->sendTextMessage(options(sent));
        }
        peer->flush();
        // Slices are timed from the common start and not from each other, so a late one is
        // followed by shorter waits until the schedule is met again. The 20 ms limit bounds a
        // single wait.
        waitFor([&] { return clock.elapsed() >= (slice + 1) * 10; }, 20);
    }
    waitFor([&] { return answered >= requests; }, 120'000);
    const double endMb = residentMegabytes();
    // At least 1 ms, because the rate divides by it and no answer at all would leave it at 0.
    const qint64 tookMs = std::max<qint64>(lastAnswerMs, 1);
    waitFor([] { return false; }, 5'000);
    const double afterMb = residentMegabytes();

    std::printf("requests sent:      %d in %.1f s\n", requests, seconds);
    std::printf("answered:           %d in %.2f s = %.0f answered/s\n", answered, tookMs / 1e3,
                answered * 1e3 / static_cast<double>(tookMs));
    std::printf("longest loop stall: %lld ms\n", static_cast<long long>(longestStallMs));
    std::printf("memory:             %.1f MB idle, %.1f MB at the end, %.1f MB 5 s later\n", idleMb,
                endMb, afterMb);
    helper.stop();
    // A single request without a 200 makes the exit status 1.
    return answered == requests ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status =
            nembra::bench::endsBeforeRunning(argc, argv, "flood-bench", kUsage, 2)) {
        return *status;
    }
    // A missing argument takes the default, while one that is present but not valid leaves the
    // value empty and is refused below.
    const std::optional<int> requests =
        argc > 1 ? nembra::bench::wholeNumber(argv[1], 1, 10'000'000) : 20'000;
    const std::optional<double> seconds = argc > 2 ? nembra::bench::positiveNumber(argv[2]) : 1.0;
    if (!requests || !seconds) {
        // The defaults are never empty, so the argument named here exists. When both are bad, the
        // first is reported.
        return nembra::bench::refuse("flood-bench",
                                     std::string("bad number ") + argv[requests ? 2 : 1], kUsage);
    }
    return flood(argc, argv, *requests, *seconds);
}
