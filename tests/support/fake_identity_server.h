#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "support/local_https_server.h"

namespace nembra::testing {

// The cloud project's identity chain on one local HTTPS port: the account-bootstrap function at
// "/bootstrapAccount", the identity service's "/v1/accounts:signInWithCustomToken" and
// "/v1/accounts:lookup", the token service's "/v1/token" and the document database under
// "/v1/projects/<project>/databases/(default)/documents". It behaves like the real chain for
// one user and lets a test break any link. Identity and token requests without the right "key"
// get 400; document requests need "Bearer" and a live identity token, else 401.
class FakeIdentityServer {
public:
    static inline const QString kBootstrapPath = QStringLiteral("/bootstrapAccount");
    static inline const QString kSignInPath = QStringLiteral("/v1/accounts:signInWithCustomToken");
    static inline const QString kLookupPath = QStringLiteral("/v1/accounts:lookup");
    static inline const QString kTokenPath = QStringLiteral("/v1/token");

    FakeIdentityServer(QSslConfiguration tls, QString apiKey, QString projectId);

    bool listen();
    QUrl baseUrl() const { return http_.baseUrl(); }
    QUrl bootstrapUrl() const;
    LocalHttpsServer& http() { return http_; }

    // The user the chain serves.
    QString accountId = QStringLiteral("acc1");
    QString userId = QStringLiteral("usr1");
    QString uid() const { return QStringLiteral("kazoo:%1:%2").arg(accountId, userId); }

    // Access tokens of the account service that the bootstrap function accepts (else 401).
    QSet<QString> acceptedKazooTokens{QStringLiteral("kazoo-1")};
    // When set, asks the account service instead: the user a token belongs to, none when it is
    // refused. The chain then serves that user until the next bootstrap.
    std::function<std::optional<QString>(const QString& kazooToken)> kazooTokenOwner;
    // Replaces the function's "result" object.
    std::optional<QJsonObject> bootstrapResult;
    // Replaces the whole sign-in answer.
    std::optional<QJsonObject> signInAnswer;
    // "expiresIn" of sign-in and "expires_in" of the token service.
    QString lifetime = QStringLiteral("3600");
    // Replaces the lookup's "users".
    std::optional<QJsonArray> lookupUsers;
    // Replaces the token service's "user_id".
    std::optional<QString> refreshUserId;
    // A status other than 0 is answered instead of the service's work.
    int bootstrapStatus = 0;
    int signInStatus = 0;
    int lookupStatus = 0;
    int tokenStatus = 0;

    // Documents by their path below the documents root ("companies/acc1"), and statuses to
    // answer for some paths instead.
    QHash<QString, QJsonObject> documents;
    QHash<QString, int> documentStatus;

    // Identity tokens issued so far, the newest last; `revokeIdentityTokens` makes every one of
    // them refused by the document database.
    const QStringList& issuedIdentityTokens() const { return issuedIdTokens_; }
    void revokeIdentityTokens() { revokedBefore_ = issuedIdTokens_.size(); }

    int count(const QString& path) const;
    // The request carries a live identity token under `scheme` ("Bearer", or "Firebase" for
    // object storage).
    bool authorizes(const HttpRequest& request, const QByteArray& scheme = "Bearer") const;

private:
    HttpResponse bootstrap(const HttpRequest& request);
    HttpResponse signIn(const HttpRequest& request);
    HttpResponse lookup(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request);
    HttpResponse document(const HttpRequest& request);
    bool keyAccepted(const HttpRequest& request) const;
    QString issueIdentityToken();
    bool identityTokenLive(const QString& token) const;

    LocalHttpsServer http_;
    QString apiKey_;
    QString documentsRoot_;
    QStringList issuedIdTokens_;
    qsizetype revokedBefore_ = 0;
    QSet<QString> customTokens_;
    QSet<QString> refreshTokens_;
    int sequence_ = 0;
};

}  // namespace nembra::testing
