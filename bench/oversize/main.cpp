// oversize-bench: what an oversized answer from a server costs the program. A server process on
// loopback sends a 64 MB SIP WebSocket frame and a 50 MB account-service body (with and without
// a Content-Length). Each case runs in a fresh process of its own: once as the program received
// such answers before it had limits (a QWebSocket with Qt's defaults, the REST client with no
// body limit) and once through the program's clients with their limits. Prints, per case, the
// resident memory after a small warm-up exchange (idle), its high-water mark while the answer
// arrives (the kernel's, exact) and 6 s after the answer was dealt with.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <QWebSocketServer>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "bench/resident_memory.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/account/data/kazoo/kazoo_http_client.h"

namespace {

constexpr qint64 kFrameBytes = 64LL * 1024 * 1024;
constexpr qint64 kBodyBytes = 50LL * 1024 * 1024;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

// The server side, in a process of its own so that its buffers do not count: prints
// "<websocket port> <http port>" and serves until killed. A WebSocket to "/small" and an HTTP
// request for "/small" get a few bytes; everything else the oversized answer.
int serve(QCoreApplication& app) {
    QWebSocketServer sockets("oversize", QWebSocketServer::NonSecureMode);
    sockets.setSupportedSubprotocols({"sip"});
    QTcpServer http;
    if (!sockets.listen(QHostAddress::LocalHost, 0) || !http.listen(QHostAddress::LocalHost, 0)) {
        return 1;
    }
    QObject::connect(&sockets, &QWebSocketServer::newConnection, [&] {
        QWebSocket* peer = sockets.nextPendingConnection();
        if (peer->requestUrl().path() == QLatin1String("/small")) {
            peer->sendTextMessage(QStringLiteral("OPTIONS sip:bench SIP/2.0\r\n\r\n"));
            return;
        }
        peer->setOutgoingFrameSize(kFrameBytes);
        peer->sendTextMessage(QString(kFrameBytes, 'x'));
    });
    QObject::connect(&http, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = http.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            const QByteArray request = peer->readAll();
            const bool chunked = request.contains("/chunked");
            const qint64 size = request.contains("/small") ? 64 : kBodyBytes;
            const QByteArray body = "{\"data\":{},\"pad\":\"" + QByteArray(size - 20, 'x') + "\"}";
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                            : "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
            peer->write(head);
            peer->write(chunked
                            ? QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n"
                            : body);
        });
    });
    std::printf("%d %d\n", sockets.serverPort(), http.serverPort());
    std::fflush(stdout);
    return app.exec();
}

// Runs the loop until `done` or 60 s.
void runUntil(const bool& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void settle() {
    bool never = false;
    QElapsedTimer waited;
    waited.start();
    while (!never && waited.elapsed() < 6'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// One exchange with a plain QWebSocket at Qt's default limits, as the SIP client had them. The
// socket's reports end with `context`.
std::unique_ptr<QWebSocket> plainWebSocket(const QString& url, QObject& context,
                                           std::shared_ptr<bool> done) {
    auto socket = std::make_unique<QWebSocket>();
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, &context,
                     [done] { *done = true; });
    QObject::connect(socket.get(), &QWebSocket::disconnected, &context, [done] { *done = true; });
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({"sip"});
    socket->open(QNetworkRequest(QUrl(url)), handshake);
    return socket;
}

// One exchange through the SIP stack's WebSocket client.
std::unique_ptr<nembra::QtWebSocketClient> sipWebSocket(nembra::QtEventLoop& loop,
                                                        const QString& url,
                                                        std::shared_ptr<bool> done) {
    auto client = std::make_unique<nembra::QtWebSocketClient>(loop);
    ortane::WebSocketCallbacks callbacks;
    callbacks.onText = [done](std::string) { *done = true; };
    callbacks.onClose = [done](int code, std::string reason) {
        std::printf("  closed %d: %s\n", code, reason.c_str());
        *done = true;
    };
    callbacks.onError = [done](std::string) { *done = true; };
    ortane::WebSocketConnectOptions options;
    options.url = url.toStdString();
    options.subprotocols = {"sip"};
    client->connect(options, std::move(callbacks));
    return client;
}

QCoro::Task<> httpExchange(nembra::KazooHttpClient& client, nembra::HttpCall call,
                           std::shared_ptr<bool> done) {
    try {
        const nembra::HttpAnswer answer = co_await client.send(std::move(call));
        if (answer.body.size() > 1000) {
            std::printf("  body of %lld bytes taken\n", static_cast<long long>(answer.body.size()));
        }
    } catch (const std::exception& failure) {
        std::printf("  refused: %s\n", failure.what());
    }
    *done = true;
}

// One case, in this process: warm up with a small exchange, then the oversized one.
int runCase(const QString& name, const QString& wsBase, const QString& httpBase) {
    nembra::SystemClock clock;
    nembra::QtTimerSource timers;
    nembra::LogRedactor redactor(QStringLiteral("0123456789abcdef"));
    nembra::AppLog log(clock, timers, redactor, QString());
    nembra::KazooHttpClient http(QStringLiteral("kazoo"), {}, {}, log, clock, timers);
    nembra::QtEventLoop loop;
    // The sockets live to the end of the case, as a closed transport's socket does until it is
    // replaced.
    std::vector<std::unique_ptr<nembra::QtWebSocketClient>> clients;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    const bool isWebSocket = name.startsWith(QLatin1String("ws"));
    const bool limited = name.endsWith(QLatin1String("-limited"));
    const qint64 bodyLimit =
        limited ? nembra::kJsonBodyLimit : std::numeric_limits<qint64>::max() / 2;
    const auto exchange = [&](const QString& path) {
        const auto done = std::make_shared<bool>(false);
        QObject context;
        if (isWebSocket && limited) {
            clients.push_back(sipWebSocket(loop, wsBase + path, done));
        } else if (isWebSocket) {
            sockets.push_back(plainWebSocket(wsBase + path, context, done));
        } else {
            httpExchange(http, {.url = QUrl(httpBase + path), .bodyLimit = bodyLimit}, done);
        }
        runUntil(*done);
    };

    exchange(QStringLiteral("small"));
    settle();
    const double idle = residentMegabytes();
    exchange(name.contains(QLatin1String("chunked")) ? QStringLiteral("chunked")
                                                     : QStringLiteral("sized"));
    const double peak = peakMegabytes();
    settle();
    const double after = residentMegabytes();

    std::printf("%-22s idle %6.1f MB  peak %7.1f MB  after %6.1f MB (%+5.1f %% of idle)\n",
                name.toUtf8().constData(), idle, peak, after, (after - idle) / idle * 100);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1 && arguments[1] == QLatin1String("--serve")) {
        return serve(app);
    }
    if (arguments.size() > 4 && arguments[1] == QLatin1String("--case")) {
        return runCase(arguments[2], arguments[3], arguments[4]);
    }
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {"--serve"});
    if (!server.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    const QString wsBase = QString("ws://127.0.0.1:%1/").arg(QString::fromLatin1(ports[0]));
    const QString httpBase = QString("http://127.0.0.1:%1/").arg(QString::fromLatin1(ports[1]));

    std::printf(
        "A 64 MB SIP frame (ws) and a 50 MB account-service body (http), each case in a "
        "fresh process:\n");
    std::fflush(stdout);
    for (const char* name :
         {"ws-unlimited", "ws-limited", "http-sized-unlimited", "http-sized-limited",
          "http-chunked-unlimited", "http-chunked-limited"}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {"--case", QString::fromLatin1(name), wsBase, httpBase});
        run.waitForFinished(120'000);
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
