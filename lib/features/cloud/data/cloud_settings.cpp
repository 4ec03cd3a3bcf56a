/*
 * Supplies the cloud project's settings and the bucket name that follows from them. The project
 * values are fixed in `builtIn`; `fromDeployment` adds the key.
 */
#include "lib/features/cloud/data/cloud_settings.h"

#include "lib/core/config/deployment_settings.h"

namespace nembra {

namespace {

// The object-storage service names a project's default bucket with one of two domain suffixes;
// demonstration projects keep the older one.
const QString kLegacyBucketSuffix = QStringLiteral(".appspot.com");
const QString kCurrentBucketSuffix = QStringLiteral(".firebasestorage.app");

}  // namespace

FirebaseContactsConfig FirebaseContactsConfig::builtIn(QString apiKey) {
    return {
        .projectId = QStringLiteral("nembra-phone"),
        .apiKey = std::move(apiKey),
        .region = QStringLiteral("us-central1"),
        .bootstrapFunction = QStringLiteral("bootstrapAccount"),
        .storageBucket = QString(),
    };
}

FirebaseContactsConfig FirebaseContactsConfig::fromDeployment(
    const DeploymentSettings& deployment) {
    return builtIn(deployment.cloudApiKey);
}

bool FirebaseContactsConfig::configured() const {
    // `storageBucket` is left out on purpose: `bucket` can derive a name without it.
    return !projectId.isEmpty() && !apiKey.isEmpty() && !region.isEmpty() &&
           !bootstrapFunction.isEmpty();
}

QString FirebaseContactsConfig::bucket() const {
    if (!storageBucket.isEmpty()) {
        return storageBucket;
    }
    // The prefix alone decides: project "demo-a" gets "demo-a.appspot.com", project "abc" gets
    // "abc.firebasestorage.app".
    const bool legacy = projectId.startsWith(QStringLiteral("demo-"));
    return projectId + (legacy ? kLegacyBucketSuffix : kCurrentBucketSuffix);
}

}  // namespace nembra
