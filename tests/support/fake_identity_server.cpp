/*
 * Acts as an identity service and a small document store over one HTTPS server. A client trades a
 * Kazoo token for a custom token in bootstrap(), that for an identity and a refresh token in
 * signIn(), and renews them in token(); document() then demands a live identity token. The issued
 * tokens are kept in members that the later steps check, and one counter numbers them all. Status
 * and answer members let a test force an outcome at each step.
 */
#include "support/fake_identity_server.h"

#include <QUrlQuery>

namespace nembra::testing {

namespace {

HttpResponse failure(int status) {
    return HttpResponse::json(status, QJsonObject{{"error", QJsonObject{{"code", status}}}});
}

}  // namespace

FakeIdentityServer::FakeIdentityServer(QSslConfiguration tls, QString apiKey, QString projectId)
    : http_(std::move(tls)),
      apiKey_(std::move(apiKey)),
      documentsRoot_(
          QStringLiteral("/v1/projects/%1/databases/(default)/documents").arg(projectId)) {
    // The handlers capture this, so the object has to stay at its address while the server can
    // call them.
    http_.on("POST", kBootstrapPath, [this](const HttpRequest& r) { return bootstrap(r); });
    http_.on("POST", kSignInPath, [this](const HttpRequest& r) { return signIn(r); });
    http_.on("POST", kLookupPath, [this](const HttpRequest& r) { return lookup(r); });
    http_.on("POST", kTokenPath, [this](const HttpRequest& r) { return token(r); });
    http_.setFallback([this](const HttpRequest& r) { return document(r); });
}

bool FakeIdentityServer::listen() {
    return http_.listen();
}

QUrl FakeIdentityServer::bootstrapUrl() const {
    QUrl address = baseUrl();
    address.setPath(kBootstrapPath);
    return address;
}

// Matches by prefix, so a count for "/a" includes requests to "/a/b" and "/ab" too.
int FakeIdentityServer::count(const QString& path) const {
    int found = 0;
    for (const HttpRequest& request : http_.requests()) {
        found += request.path.startsWith(path) ? 1 : 0;
    }
    return found;
}

bool FakeIdentityServer::authorizes(const HttpRequest& request, const QByteArray& scheme) const {
    const QByteArray authorization = request.header("Authorization");
    // The scheme must match in case and be followed by one space; the rest of the header is taken
    // whole as the token.
    const QByteArray prefix = scheme + ' ';
    return authorization.startsWith(prefix) &&
           identityTokenLive(QString::fromUtf8(authorization.mid(prefix.size())));
}

bool FakeIdentityServer::keyAccepted(const HttpRequest& request) const {
    return request.query.queryItemValue(QStringLiteral("key")) == apiKey_;
}

// Tokens are appended in order of issue, and identityTokenLive() relies on their positions.
QString FakeIdentityServer::issueIdentityToken() {
    issuedIdTokens_ << QStringLiteral("id-token-%1").arg(++sequence_);
    return issuedIdTokens_.last();
}

// Tokens issued before position revokedBefore_ are dead: with a value of 2, the first two fail and
// the third passes. An unknown token has index -1 and fails for any value from zero up.
bool FakeIdentityServer::identityTokenLive(const QString& token) const {
    const qsizetype index = issuedIdTokens_.indexOf(token);
    return index >= revokedBefore_;
}

HttpResponse FakeIdentityServer::bootstrap(const HttpRequest& request) {
    if (bootstrapStatus != 0) {
        return failure(bootstrapStatus);
    }
    const QJsonObject data = request.json().toObject().value("data").toObject();
    const QString kazooToken = data.value("kazooAuthToken").toString();
    // When set, this callback alone decides and acceptedKazooTokens is not consulted. The owner it
    // names is stored in userId and stays there for later requests.
    if (kazooTokenOwner) {
        const std::optional<QString> owner = kazooTokenOwner(kazooToken);
        if (!owner) {
            return failure(401);
        }
        userId = *owner;
    } else if (!acceptedKazooTokens.contains(kazooToken)) {
        return failure(401);
    }
    const QString customToken = QStringLiteral("custom-token-%1").arg(++sequence_);
    customTokens_.insert(customToken);
    // A preset result replaces the whole object, so the custom token just registered reaches the
    // client only if the preset holds it.
    const QJsonObject result = bootstrapResult.value_or(
        QJsonObject{{"accountId", accountId}, {"userId", userId}, {"customToken", customToken}});
    return HttpResponse::json(QJsonObject{{"result", result}});
}

HttpResponse FakeIdentityServer::signIn(const HttpRequest& request) {
    // A forced status wins over the key check, which by itself gives 400.
    if (signInStatus != 0 || !keyAccepted(request)) {
        return failure(signInStatus != 0 ? signInStatus : 400);
    }
    // Returned before the body is checked, and without issuing any token.
    if (signInAnswer) {
        return HttpResponse::json(*signInAnswer);
    }
    const QJsonObject body = request.json().toObject();
    // The custom token is not used up: the same one can sign in again.
    if (!customTokens_.contains(body.value("token").toString()) ||
        !body.value("returnSecureToken").toBool()) {
        return failure(400);
    }
    // The counter is shared, so if bootstrap() made custom-token-1, this sign-in gives
    // refresh-token-2 and id-token-3.
    const QString refreshToken = QStringLiteral("refresh-token-%1").arg(++sequence_);
    refreshTokens_.insert(refreshToken);
    return HttpResponse::json(QJsonObject{{"idToken", issueIdentityToken()},
                                          {"refreshToken", refreshToken},
                                          {"expiresIn", lifetime}});
}

HttpResponse FakeIdentityServer::lookup(const HttpRequest& request) {
    if (lookupStatus != 0 || !keyAccepted(request)) {
        return failure(lookupStatus != 0 ? lookupStatus : 400);
    }
    // Asks only whether the token was issued, not whether it is live, so revocation does not
    // change this answer.
    if (!issuedIdTokens_.contains(request.json().toObject().value("idToken").toString())) {
        return failure(400);
    }
    return HttpResponse::json(
        QJsonObject{{"users", lookupUsers.value_or(QJsonArray{QJsonObject{{"localId", uid()}}})}});
}

HttpResponse FakeIdentityServer::token(const HttpRequest& request) {
    if (tokenStatus != 0 || !keyAccepted(request)) {
        return failure(tokenStatus != 0 ? tokenStatus : 400);
    }
    // This endpoint reads a form-encoded body, unlike the JSON of the other POST handlers.
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString refreshToken =
        form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    if (form.queryItemValue(QStringLiteral("grant_type")) != QStringLiteral("refresh_token") ||
        !refreshTokens_.contains(refreshToken)) {
        return failure(400);
    }
    const QString next = QStringLiteral("refresh-token-%1").arg(++sequence_);
    // The earlier refresh token stays in the set, so it keeps working beside the new one.
    refreshTokens_.insert(next);
    return HttpResponse::json(QJsonObject{{"user_id", refreshUserId.value_or(uid())},
                                          {"id_token", issueIdentityToken()},
                                          {"refresh_token", next},
                                          {"expires_in", lifetime}});
}

// The order of checks sets the answer: a path outside the root gives 404 even without a token,
// while below it a missing token gives 401 whether or not the document exists.
HttpResponse FakeIdentityServer::document(const HttpRequest& request) {
    const QString path = request.decodedPath();
    if (!path.startsWith(documentsRoot_)) {
        return failure(404);
    }
    if (!authorizes(request)) {
        return failure(401);
    }
    // Leaves the key used by documentStatus and documents: root plus "/companies/a" becomes
    // "companies/a".
    QString below = path.mid(documentsRoot_.size());
    if (below.startsWith(QLatin1Char('/'))) {
        below.remove(0, 1);
    }
    // Looked up before documents, so a stored document can be made to fail.
    if (documentStatus.contains(below)) {
        return failure(documentStatus.value(below));
    }
    if (!documents.contains(below)) {
        return failure(404);
    }
    return HttpResponse::json(documents.value(below));
}

}  // namespace nembra::testing
