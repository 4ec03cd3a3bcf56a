#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "support/local_https_server.h"

namespace nembra::testing {

// A stand-in for the account service's REST API (version 2) over real HTTPS. It signs users in
// with the MD5 credentials hash, issues and checks tokens (a request without a valid
// "X-Auth-Token" gets 401), serves resources as {"data": ...} and listings in pages with
// "next_start_key", stores what is POSTed to a resource, and fails requests on demand.
//
// Paths are given without the "/v2" prefix and percent-encoded as they go on the wire. Handlers
// scripted on `http()` for a method and full path ("/v2/...") win over all of this.
class FakeKazooServer {
public:
    struct Login {
        QString username;
        QString password;
        QString accountName;  // as the service knows it, alias code included
        QString accountId;
        QString userId;
        QJsonObject userInfo;  // "first_name", "last_name", "priv_level"
    };

    explicit FakeKazooServer(const QSslConfiguration& tls);

    bool listen() { return http_.listen(); }
    quint16 port() const { return http_.port(); }
    // "https://127.0.0.1:<port>"
    QUrl baseUrl() const { return http_.baseUrl(); }
    LocalHttpsServer& http() { return http_; }

    void addLogin(Login login);
    // The newest token handed out by sign-in or renewal.
    const QString& latestToken() const { return latestToken_; }
    // Makes a token valid without a sign-in, as if an earlier session had stored it.
    QString issueToken();
    // Every token handed out so far is refused from now on.
    void revokeTokens() { validTokens_.clear(); }
    // PUT "/user_auth" answers so far that carried a token.
    int tokensIssued() const { return tokensIssued_; }
    // The user a still valid token was issued to at sign-in; none for other tokens.
    std::optional<QString> ownerOf(const QString& token) const;

    void setResource(const QString& path, const QJsonObject& data);
    QJsonObject resource(const QString& path) const { return resources_.value(path); }
    // Served as raw bytes of `contentType` (not wrapped in {"data": ...}), such as audio.
    void setMedia(const QString& path, const QByteArray& bytes, const QByteArray& contentType);
    // Served `pageSize` items a page (all on one page when 0), with keys "page-2", "page-3"...
    void setListing(const QString& path, const QJsonArray& items, int pageSize = 0);
    // The items of a listing as it stands (empty for no listing).
    QJsonArray listing(const QString& path) const { return listings_.value(path).items; }

    // Changes (every method but GET) to paths that hold `part` are answered after `delay`.
    void slowDownChanges(QString part, std::chrono::milliseconds delay) {
        slowChanges_.emplace_back(std::move(part), delay);
    }

    // The next `times` requests with this method and path get `status` and an error body.
    void failNext(const QByteArray& method, const QString& path, int status, int times = 1);

    // The requests with this method and path (without "/v2").
    QList<HttpRequest> requestsTo(const QByteArray& method, const QString& path) const {
        return http_.requestsTo(method, QStringLiteral("/v2") + path);
    }

private:
    struct Listing {
        QJsonArray items;
        int pageSize = 0;
    };

    HttpResponse handle(const HttpRequest& request);
    HttpResponse respond(const HttpRequest& request);
    HttpResponse signIn(const HttpRequest& request);
    HttpResponse serve(const HttpRequest& request, const QString& path);
    HttpResponse page(const HttpRequest& request, const Listing& listing) const;

    LocalHttpsServer http_;
    QList<Login> logins_;
    QSet<QString> validTokens_;
    QString latestToken_;
    int tokenSequence_ = 0;
    int tokensIssued_ = 0;
    QHash<QString, QString> tokenOwners_;
    QHash<QString, QJsonObject> resources_;
    QHash<QString, std::pair<QByteArray, QByteArray>> media_;  // path -> bytes, content type
    QHash<QString, Listing> listings_;
    QHash<QString, QList<int>> failures_;
    std::vector<std::pair<QString, std::chrono::milliseconds>> slowChanges_;  // "<METHOD> <path>" -> statuses to answer, in order
};

}  // namespace nembra::testing
