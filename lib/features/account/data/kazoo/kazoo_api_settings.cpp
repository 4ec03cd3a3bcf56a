/*
 * Turns the deployment settings into the REST client's settings, building the HTTPS base address
 * and loading an optional bundle of extra certificate authorities, so that a bad bundle is
 * reported here rather than at the first request.
 */
#include "lib/features/account/data/kazoo/kazoo_api_settings.h"

#include <QDir>
#include <QFile>

#include "lib/core/config/deployment_settings.h"

namespace nembra {

QUrl KazooApiSettings::baseUrlFor(const QString& host, int port) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/v2"));
    return url;
}

KazooApiSettings KazooApiSettings::fromDeployment(const DeploymentSettings& deployment) {
    KazooApiSettings settings;
    settings.baseUrl = baseUrlFor(deployment.kazooApiHost, deployment.kazooApiPort);
    settings.dashboardUrl = deployment.dashboardUrl;
    settings.accountAliases = deployment.accountAliases;
    // Without a named bundle extraAuthorities stays empty. The time-outs are not set here and keep
    // their defaults.
    if (deployment.extraCaBundlePath) {
        const QString& path = *deployment.extraCaBundlePath;
        QFile bundle(path);
        if (!bundle.open(QIODevice::ReadOnly)) {
            throw DeploymentSettingsException(
                QStringLiteral("Deployment settings: the extra CA bundle %1 cannot be read.")
                    .arg(QDir::toNativeSeparators(path)));
        }
        settings.extraAuthorities = QSslCertificate::fromData(bundle.readAll(), QSsl::Pem);
        // Text that is not PEM yields an empty list rather than an error, so this check is what
        // notices it. One readable certificate is enough to pass.
        if (settings.extraAuthorities.isEmpty()) {
            throw DeploymentSettingsException(
                QStringLiteral("Deployment settings: the extra CA bundle %1 holds no certificate.")
                    .arg(QDir::toNativeSeparators(path)));
        }
    }
    return settings;
}

}  // namespace nembra
