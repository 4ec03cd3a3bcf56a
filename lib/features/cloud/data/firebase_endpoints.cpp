#include "lib/features/cloud/data/firebase_endpoints.h"

#include "lib/features/cloud/data/cloud_settings.h"

namespace nembra {

QUrl FirebaseEndpoints::bootstrapAddress(const FirebaseContactsConfig& config,
                                         const QString& functionsHost) {
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(config.region + QLatin1Char('-') + config.projectId + QLatin1Char('.') +
                    functionsHost);
    address.setPath(QLatin1Char('/') + config.bootstrapFunction);
    return address;
}

QUrl FirebaseEndpoints::origin(const QString& host) {
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(host);
    return address;
}

}  // namespace nembra
