#pragma once

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>

namespace nembra {

struct DeploymentSettings;

// How long the REST client waits. Tests shorten them.
struct KazooTimeouts {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds send{15'000};
    // Between two pieces of the answer.
    std::chrono::milliseconds receive{25'000};
    // The whole of any other request, however its answer trickles in.
    std::chrono::milliseconds overall{60'000};
    // The whole of one queue request; its receive and send time-outs are this long too.
    std::chrono::milliseconds queue{15'000};
};

struct KazooApiSettings {
    // "https://<host>:<port>/v2", without a trailing "/".
    QUrl baseUrl;
    // Sent as "ui_url" with a password-reset request.
    QUrl dashboardUrl;
    // Lower-case account name -> account code.
    QHash<QString, QString> accountAliases;
    // Trusted besides the system's authorities.
    QList<QSslCertificate> extraAuthorities;
    KazooTimeouts timeouts;

    // Reads the extra authority bundle, if one is named; throws DeploymentSettingsException when
    // it cannot be read or holds no certificate.
    static KazooApiSettings fromDeployment(const DeploymentSettings& deployment);
    // "https://<host>:<port>/v2".
    static QUrl baseUrlFor(const QString& host, int port);
};

}  // namespace nembra
