#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <stdexcept>

namespace nembra {

// The settings file could not be found or read, or a setting is missing or unusable. The text
// names the file and the setting.
class DeploymentSettingsException : public std::runtime_error {
public:
    explicit DeploymentSettingsException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// What differs between deployments of the application: the hosts of the services it talks to,
// the account-name aliases and the cloud project's key. Read once at start-up from one JSON file,
// "nembra/deployment.json" in the user's or the system's configuration folders (the first found
// wins, the user's first); the shipped file is deploy/deployment.json. Its keys:
//
//   "kazooApiHost"      text, required   host of the account service's REST API (or its
//                                        https address, whose host and port are taken)
//   "kazooApiPort"      integer          its port, 8443 when absent
//   "dashboardUrl"      text, required   https address of the service's web dashboard, ending "/"
//   "accountAliases"    object, required lower-case account name -> account code (may be empty)
//   "cloudApiKey"       text, required   the cloud project's web API key
//   "sipWebSocketHost"  text, required   host of the SIP registrar's secure WebSocket
//   "sipWebSocketPort"  integer          its port, 5065 when absent
//   "extraCaBundle"     text             a PEM file of further trusted authorities (test servers)
//   "stunServer"        text             the STUN server calls learn their outside address from,
//                                        "stun:host:port"; empty: none (a network with no way
//                                        out, where gathering would wait for it); the public
//                                        one when absent
//   "queueEventHost"    text             host of the call-queue event WebSocket; none: no queues
//   "queueEventPort"    integer          its port, 5443 when absent
//   "conferenceApiUrl"  text             https address of the three-way conference backend; none:
//                                        no three-way calling
//   "cloudIdentityUrl", "cloudTokenUrl", "cloudDocumentsUrl", "cloudStorageUrl"
//                       https address    origins of the cloud project's identity, token,
//                                        document-database and object-storage services; the
//                                        public services when absent
//   "cloudFunctionUrl"  https address    the account-bootstrap function's full trigger address;
//                                        derived from the project when absent
struct DeploymentSettings {
    static constexpr int kDefaultKazooApiPort = 8443;
    static constexpr int kDefaultSipWebSocketPort = 5065;
    static constexpr int kDefaultQueueEventPort = 5443;

    // Where the cloud project's services are reached.
    struct CloudServices {
        QUrl identity{QStringLiteral("https://identitytoolkit.googleapis.com")};
        QUrl token{QStringLiteral("https://securetoken.googleapis.com")};
        QUrl documents{QStringLiteral("https://firestore.googleapis.com")};
        QUrl storage{QStringLiteral("https://firebasestorage.googleapis.com")};
        std::optional<QUrl> function;
        // The public functions host below which the bootstrap function is derived.
        QString functionsHost = QStringLiteral("cloudfunctions.net");
    };

    QString kazooApiHost;
    int kazooApiPort = kDefaultKazooApiPort;
    QUrl dashboardUrl;
    // The maker's support site the shell's Help opens; without one, the dashboard.
    std::optional<QUrl> helpUrl;
    QHash<QString, QString> accountAliases;
    QString cloudApiKey;
    QString sipWebSocketHost;
    int sipWebSocketPort = kDefaultSipWebSocketPort;
    std::optional<QString> extraCaBundlePath;
    // nullopt: the SIP stack's default; empty: no STUN server.
    std::optional<QString> stunServer;
    std::optional<QString> queueEventHost;
    int queueEventPort = kDefaultQueueEventPort;
    std::optional<QUrl> conferenceApiUrl;

    // "wss://<queueEventHost>:<queueEventPort>" without a path; none without a host.
    std::optional<QUrl> queueEventEndpoint() const;
    CloudServices cloudServices;

    // `origin` names the file in error texts.
    static DeploymentSettings parse(const QByteArray& json, const QString& origin);
    // Refuses a file above 1 MB without reading it whole.
    static DeploymentSettings readFile(const QString& path);
    // The first of `candidates` that exists.
    static DeploymentSettings loadFirst(const QStringList& candidates);
    // The user's configuration folders first, then the system's.
    static QStringList standardCandidates();
    static DeploymentSettings loadFromStandardLocations() {
        return loadFirst(standardCandidates());
    }
};

}  // namespace nembra
