#pragma once

#include <QString>

namespace nembra {

struct DeploymentSettings;

// The settings of the cloud project behind the shared contact directory and the profile photos.
// The program has one record, `builtIn`; only the web API key comes from the deployment.
struct FirebaseContactsConfig {
    QString projectId;
    // The identity service's web API key; sent on identity and token requests only.
    QString apiKey;
    // Region and name of the account-bootstrap cloud function.
    QString region;
    QString bootstrapFunction;
    // Empty: the bucket name is derived from the project id.
    QString storageBucket;

    static FirebaseContactsConfig builtIn(QString apiKey);
    static FirebaseContactsConfig fromDeployment(const DeploymentSettings& deployment);

    // Every value needed to reach the project is present.
    bool configured() const;
    // The storage bucket: `storageBucket` when given, else the project's default bucket.
    QString bucket() const;
};

}  // namespace nembra
