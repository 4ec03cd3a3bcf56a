#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>

namespace nembra {

struct DeploymentSettings;
struct FirebaseContactsConfig;

// How long the cloud identity client waits, in the phases of HttpTimeouts: connecting until the
// TLS session is up, sending until the request has gone out, receiving as the longest silence
// while the answer arrives, and the overall bound.
struct FirebaseTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds send{15'000};
    std::chrono::milliseconds receive{15'000};
    // The whole exchange, however its answer trickles in.
    std::chrono::milliseconds overall{60'000};
};

// Where the cloud project's services are reached, all over HTTPS. The hosts are deployment data;
// tests point every address at local servers.
struct FirebaseEndpoints {
    // Origin of the identity service ("/v1/accounts:..." goes below it).
    QUrl identityService;
    // Origin of the token service ("/v1/token").
    QUrl tokenService;
    // The account-bootstrap function's full trigger address.
    QUrl bootstrapFunction;
    // Origin of the document database ("/v1/projects/..." goes below it).
    QUrl documentDatabase;
    // Origin of object storage ("/v0/b/..." goes below it).
    QUrl objectStorage;
    // Trusted besides the system's authorities.
    QList<QSslCertificate> extraAuthorities;
    FirebaseTimeouts timeouts;

    // The trigger address of the project's bootstrap function on the cloud-function service's
    // host: "https://<region>-<project id>.<host>/<function>".
    static QUrl bootstrapAddress(const FirebaseContactsConfig& config,
                                 const QString& functionsHost);
    // "https://<host>"
    static QUrl origin(const QString& host);
    // The deployment's addresses; the bootstrap function is derived from the project unless the
    // deployment names it.
    static FirebaseEndpoints fromDeployment(const DeploymentSettings& deployment,
                                            const FirebaseContactsConfig& config);
};

}  // namespace nembra
