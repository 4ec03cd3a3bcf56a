/*
 * Answers a small REST API for tests from data held in memory. The constructor installs handle()
 * as the server's fallback. handle() passes each request to respond(), which strips the prefix,
 * looks for a scripted failure, lets sign-in through without a token and hands the rest to serve()
 * once the token proves valid. The setters fill hash tables keyed by the path without the prefix,
 * and serve() and page() read them, so a path must be spelled the same way in the setter and in
 * the request.
 */
#include "support/fake_kazoo_server.h"

#include <QCryptographicHash>

namespace nembra::testing {

namespace {

const QString kPrefix = QStringLiteral("/v2");

QString failureKey(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

HttpResponse error(int status, const QString& message) {
    return HttpResponse::json(
        status, {{"status", "error"}, {"error", QString::number(status)}, {"message", message}});
}

}  // namespace

FakeKazooServer::FakeKazooServer(const QSslConfiguration& tls) : http_(tls) {
    // The lambda keeps `this`, so the object must stay at one address while requests can arrive.
    http_.setFallback([this](const HttpRequest& request) { return handle(request); });
}

void FakeKazooServer::addLogin(Login login) {
    logins_.append(std::move(login));
}

QString FakeKazooServer::issueToken() {
    // Sign-in and direct calls share one sequence, so the texts run "token-1", "token-2" and so on
    // without repeating, even after a revocation.
    latestToken_ = QStringLiteral("token-%1").arg(++tokenSequence_);
    validTokens_.insert(latestToken_);
    return latestToken_;
}

std::optional<QString> FakeKazooServer::ownerOf(const QString& token) const {
    // Revoking clears validTokens_ but leaves tokenOwners_, so both are checked. A token from a
    // bare issueToken() call is valid yet has no owner.
    if (!validTokens_.contains(token) || !tokenOwners_.contains(token)) {
        return std::nullopt;
    }
    return tokenOwners_.value(token);
}

void FakeKazooServer::setMedia(const QString& path, const QByteArray& bytes,
                               const QByteArray& contentType) {
    media_.insert(path, {bytes, contentType});
}

void FakeKazooServer::setResource(const QString& path, const QJsonObject& data) {
    resources_.insert(path, data);
}

void FakeKazooServer::setListing(const QString& path, const QJsonArray& items, int pageSize) {
    listings_.insert(path, {items, pageSize});
}

void FakeKazooServer::failNext(const QByteArray& method, const QString& path, int status,
                               int times) {
    // Statuses queue behind those still waiting: 500 twice, then 503 once for the same path, are
    // answered as 500, 500, 503.
    for (int i = 0; i < times; ++i) {
        failures_[failureKey(method, path)].append(status);
    }
}

HttpResponse FakeKazooServer::handle(const HttpRequest& request) {
    HttpResponse response = respond(request);
    if (request.method != "GET") {
        // The delay is put on the finished answer, so errors are slowed too. The loop has no early
        // exit: when several parts match, the one added last wins.
        for (const auto& [part, delay] : slowChanges_) {
            if (request.path.contains(part)) {
                response.delay = delay;
            }
        }
    }
    return response;
}

HttpResponse FakeKazooServer::respond(const HttpRequest& request) {
    if (!request.path.startsWith(kPrefix + QLatin1Char('/'))) {
        return error(404, "unknown path");
    }
    const QString path = request.path.mid(kPrefix.size());
    // This comes before sign-in and the token check, so either can be made to fail, and a scripted
    // failure leaves stored data untouched. A drained list stays in the table, hence the isEmpty()
    // test.
    auto failure = failures_.find(failureKey(request.method, path));
    if (failure != failures_.end() && !failure->isEmpty()) {
        return error(failure->takeFirst(), "failure on demand");
    }
    if (request.method == "PUT" && path == QLatin1String("/user_auth")) {
        return signIn(request);
    }
    if (!validTokens_.contains(QString::fromUtf8(request.header("x-auth-token")))) {
        return error(401, "invalid credentials");
    }
    return serve(request, path);
}

HttpResponse FakeKazooServer::signIn(const HttpRequest& request) {
    const QJsonObject data = request.json().toObject().value("data").toObject();
    const QString credentials = data.value("credentials").toString();
    const QString accountName = data.value("account_name").toString();
    for (const Login& login : logins_) {
        // The client must send the MD5 of "username:password" as lower-case hex, because the
        // comparison below is case-sensitive.
        const QByteArray hash =
            QCryptographicHash::hash((login.username + ":" + login.password).toUtf8(),
                                     QCryptographicHash::Md5)
                .toHex();
        if (credentials == QString::fromLatin1(hash) && accountName == login.accountName) {
            ++tokensIssued_;
            const QString token = issueToken();
            tokenOwners_.insert(token, login.userId);
            return HttpResponse::json({
                {"auth_token", token},
                {"data", QJsonObject{{"account_id", login.accountId},
                                     {"owner_id", login.userId},
                                     {"user_info", login.userInfo}}},
            });
        }
    }
    return error(401, "invalid credentials");
}

HttpResponse FakeKazooServer::serve(const HttpRequest& request, const QString& path) {
    if (request.method == "GET") {
        // If one path is set up in several tables, a listing hides a resource, and a resource
        // hides media.
        if (const auto listing = listings_.constFind(path); listing != listings_.constEnd()) {
            return page(request, *listing);
        }
        if (const auto found = resources_.constFind(path); found != resources_.constEnd()) {
            return HttpResponse::json({{"data", *found}});
        }
        if (const auto found = media_.constFind(path); found != media_.constEnd()) {
            return HttpResponse::bytes(200, found->first, found->second);
        }
    } else if (request.method == "POST" && resources_.contains(path)) {
        // A POST replaces the whole stored object instead of merging fields, and a path without a
        // resource falls through to 404.
        const QJsonObject data = request.json().toObject().value("data").toObject();
        resources_.insert(path, data);
        return HttpResponse::json({{"data", data}});
    } else if (request.method == "DELETE") {
        return HttpResponse::json({{"data", QJsonObject{}}});
    }
    return error(404, "not found");
}

HttpResponse FakeKazooServer::page(const HttpRequest& request, const Listing& listing) const {
    // Items that name an owner are listed only for that owner when the request filters by one.
    const QString owner = request.query.queryItemValue("filter_owner_id");
    // Filtering comes before paging, so page sizes and keys count matching items only. Items
    // without "owner_id" are kept for every owner.
    QJsonArray matching;
    for (const QJsonValue& item : listing.items) {
        const QJsonValue itemOwner = item.toObject().value("owner_id");
        if (owner.isEmpty() || itemOwner.isUndefined() || itemOwner.toString() == owner) {
            matching.append(item);
        }
    }
    const int size = listing.pageSize > 0 ? listing.pageSize : qMax(1, int(matching.size()));
    int start = 0;
    if (request.query.hasQueryItem("start_key")) {
        const QString key = request.query.queryItemValue("start_key");
        // With 5 matches and a page size of 2, "page-2" starts at (2 - 1) * 2 = 2 and "page-3" at
        // 4.
        start = (key.mid(QStringLiteral("page-").size()).toInt() - 1) * size;
    }
    QJsonArray items;
    for (int i = start; i < start + size && i < matching.size(); ++i) {
        items.append(matching.at(i));
    }
    QJsonObject body{{"data", items}};
    // In that example start 0 names "page-2" and start 2 names "page-3"; at start 4 the sum 6 is
    // past the end, so no key is sent and the client stops.
    if (start + size < matching.size()) {
        body.insert("next_start_key", QStringLiteral("page-%1").arg(start / size + 2));
    }
    return HttpResponse::json(body);
}

}  // namespace nembra::testing
