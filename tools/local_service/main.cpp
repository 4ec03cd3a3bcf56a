// local-service --dir DIR: the account service the tests use, seeded with one account of three
// users, and the test Kamailio, on loopback, with a deployment settings file and a CA bundle for
// them in DIR. Runs until SIGINT or SIGTERM and then stops everything it started.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <iostream>
#include <map>

#include "lib/core/platform/termination_signals.h"
#include "support/fake_kazoo_server.h"
#include "support/local_account.h"
#include "support/test_certificates.h"

namespace nembra::local {
namespace {

using testing::FakeKazooServer;
using testing::LocalUser;

std::map<QString, QString> readPeerEnv(const QString& path) {
    std::map<QString, QString> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0) {
                values[QString::fromUtf8(line.left(equals))] =
                    QString::fromUtf8(line.mid(equals + 1)).trimmed();
            }
        }
    }
    return values;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

int run(const QString& dir) {
    QDir().mkpath(dir);
    testing::TestCertificates certificates;
    if (!certificates.ok()) {
        std::cerr << "local-service: " << certificates.error().toStdString() << "\n";
        return 1;
    }
    const QString peerScript =
        QStringLiteral(NEMBRA_SOURCE_DIR "/tests/support/kamailio/kamailio_peer");
    const QString peerDir = QDir(dir).filePath("kamailio");
    if (QProcess::execute(peerScript, {"start", peerDir}) != 0) {
        std::cerr << "local-service: Kamailio did not start (see " << peerDir.toStdString()
                  << "/kamailio.log)\n";
        return 1;
    }
    const auto stopPeer = [&] { QProcess::execute(peerScript, {"stop", peerDir}); };
    const std::map<QString, QString> peer = readPeerEnv(QDir(peerDir).filePath("peer.env"));
    const QUrl wss(peer.count("NEMBRA_KAMAILIO_WSS_URL") ? peer.at("NEMBRA_KAMAILIO_WSS_URL")
                                                         : QString());
    const QString domain = peer.count("NEMBRA_KAMAILIO_DOMAIN") ? peer.at("NEMBRA_KAMAILIO_DOMAIN")
                                                                : QStringLiteral("127.0.0.1");

    FakeKazooServer server(certificates.serverConfiguration());
    if (!server.listen()) {
        std::cerr << "local-service: the account service could not listen\n";
        stopPeer();
        return 1;
    }
    testing::seedLocalAccount(server, domain);

    QByteArray bundle;
    for (const QString& pem :
         {certificates.authorityBundlePath(),
          peer.count("NEMBRA_KAMAILIO_CA_FILE") ? peer.at("NEMBRA_KAMAILIO_CA_FILE") : QString()}) {
        QFile file(pem);
        if (file.open(QIODevice::ReadOnly)) {
            bundle += file.readAll() + "\n";
        }
    }
    const QString bundlePath = QDir(dir).filePath("ca-bundle.pem");
    const QJsonObject deployment{
        {"kazooApiHost", "127.0.0.1"},          {"kazooApiPort", server.port()},
        {"dashboardUrl", "https://127.0.0.1/"}, {"accountAliases", QJsonObject{}},
        {"cloudApiKey", "local-service"},       {"sipWebSocketHost", wss.host()},
        {"sipWebSocketPort", wss.port(5065)},   {"extraCaBundle", bundlePath}};
    QDir(dir).mkpath("nembra");
    const QString deploymentPath = QDir(dir).filePath("nembra/deployment.json");
    if (!writeFile(bundlePath, bundle) ||
        !writeFile(deploymentPath, QJsonDocument(deployment).toJson())) {
        std::cerr << "local-service: could not write into " << dir.toStdString() << "\n";
        stopPeer();
        return 1;
    }

    QTextStream out(stdout);
    out << "Account service on https://127.0.0.1:" << server.port() << ", SIP on " << wss.toString()
        << "\n"
        << "Deployment settings: " << deploymentPath << "\n"
        << "Sign in to account \"" << testing::kLocalAccountName << "\" as:\n";
    for (const LocalUser& user : testing::localUsers()) {
        out << "  " << user.username << " / " << user.password << "  (extension " << user.extension
            << ")\n";
    }
    out << "Stop with Ctrl+C.\n";
    out.flush();

    TerminationSignals termination([](std::string_view) { QCoreApplication::quit(); });
    const int code = QCoreApplication::exec();
    stopPeer();
    return code;
}

}  // namespace
}  // namespace nembra::local

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype dirIndex = arguments.indexOf(QStringLiteral("--dir"));
    if (dirIndex < 0 || dirIndex + 1 >= arguments.size()) {
        std::cerr << "usage: local-service --dir DIR\n";
        return 2;
    }
    return nembra::local::run(QDir(arguments.at(dirIndex + 1)).absolutePath());
}
