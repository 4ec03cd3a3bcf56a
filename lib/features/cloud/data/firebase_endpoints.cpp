/*
 * Turns the deployment's service settings into the addresses the cloud client uses, and builds the
 * bootstrap function's address from the project settings when the deployment gives none.
 */
#include "lib/features/cloud/data/firebase_endpoints.h"

#include "lib/core/config/deployment_settings.h"
#include "lib/features/cloud/data/cloud_settings.h"

namespace nembra {

QUrl FirebaseEndpoints::bootstrapAddress(const FirebaseContactsConfig& config,
                                         const QString& functionsHost) {
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    // Region "r1", project "abc" and functions host "h" give the host "r1-abc.h".
    address.setHost(config.region + QLatin1Char('-') + config.projectId + QLatin1Char('.') +
                    functionsHost);
    // The leading slash is required: QUrl treats an address with a host and a relative path as
    // invalid.
    address.setPath(QLatin1Char('/') + config.bootstrapFunction);
    return address;
}

QUrl FirebaseEndpoints::origin(const QString& host) {
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(host);
    return address;
}

FirebaseEndpoints FirebaseEndpoints::fromDeployment(const DeploymentSettings& deployment,
                                                    const FirebaseContactsConfig& config) {
    const DeploymentSettings::CloudServices& services = deployment.cloudServices;
    // The extra authorities and the timeouts are not set here, so they keep their defaults: an
    // empty list and the standard limits.
    return {.identityService = services.identity,
            .tokenService = services.token,
            .bootstrapFunction =
                services.function.value_or(bootstrapAddress(config, services.functionsHost)),
            .documentDatabase = services.documents,
            .objectStorage = services.storage};
}

}  // namespace nembra
