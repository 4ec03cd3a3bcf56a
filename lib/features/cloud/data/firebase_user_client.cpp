/*
 * Sends requests to the cloud services for the signed-in user and keeps that user's tokens in a
 * scope. `setSession` replaces and cancels the scope; work begun under the old one ends with the
 * account-changed error at its next check. `request` gets its token from `token`, which lets
 * callers share one running sign-in. That sign-in tries the refresh token first, then trades the
 * account's access token for a custom token in `bootstrap` and that for an identity token in
 * `signIn`. The HTTP exchanges run through `send`, whose HttpFailure is turned into a user
 * sentence further up.
 */
#include "lib/features/cloud/data/firebase_user_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/http_failure_kind.h"
#include "lib/core/network/http_body_reader.h"
#include "lib/core/network/http_deadlines.h"
#include "lib/core/network/verifying_tls.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

namespace {

const QString kAuthenticateOperation = QStringLiteral("firebase_user_client._authenticate");
const QString kRequestOperation = QStringLiteral("firebase_user_client.request");
const QString kDocumentsRoot = QStringLiteral("/v1/projects/%1/databases/(default)/documents");

// A cloud service that did not answer, or answered with a failing status. Its text names the
// method, the service path label and the status: never the address, whose query holds the API
// key, nor a header or a body.
class HttpFailure : public std::exception {
public:
    HttpFailure(std::optional<int> status, QString text)
        : status_(status), text_(text.toStdString()) {}

    const std::optional<int>& status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    // Empty when the request was not sent, got no answer or ran out of time. Comparisons with a
    // status such as 401 are then simply false.
    std::optional<int> status_;
    std::string text_;
};

// An answer the chain cannot use; it ends the chain like a lost connection.
class MalformedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& message) {
    throw CloudContactsException(message);
}

// A missing, null or wrongly typed field reads as an empty string, so callers need only one test
// for all of these.
QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

// The answer's lifetime field read as the text of an integer; 3600 s when it does not parse.
int lifetimeSeconds(const QJsonValue& value) {
    bool parsed = false;
    // The field may come as a number or as text: 3600 and "3600" both give 3600. A missing field
    // gives an empty text, which does not parse and leads to the default.
    const QString text =
        value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : value.toString();
    const int seconds = text.trimmed().toInt(&parsed);
    return parsed ? seconds : FirebaseUserClient::kDefaultLifetimeSeconds;
}

QJsonObject objectBody(const FirebaseHttpAnswer& answer) {
    // An empty body leaves `json` null and so fails here too.
    if (!answer.json.isObject()) {
        throw MalformedAnswer("the answer is not a JSON object");
    }
    return answer.json.toObject();
}

QByteArray encodedQuery(const FirebaseQuery& parameters) {
    QByteArray query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) {
            query += '&';
        }
        // Encoding the names and values keeps an "&" or "=" inside them from being read as a
        // separator.
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return query;
}

}  // namespace

// One HTTP exchange in full. `send` takes it by value, so it lives in the coroutine's frame for as
// long as the reply is awaited.
struct FirebaseUserClient::Exchange {
    QByteArray method;
    QUrl address;
    FirebaseQuery parameters;
    FirebaseHeaders headers;
    std::optional<FirebaseBody> body;
    FirebaseResponseType responseType = FirebaseResponseType::json;
    bool allowNotFound = false;
    qint64 bodyLimit = kFirebaseBodyLimit;
};

// `tls_` is built from the member `endpoints_`, since the parameter has been moved from by then;
// `endpoints_` must therefore be declared before `tls_`.
FirebaseUserClient::FirebaseUserClient(FirebaseContactsConfig config, FirebaseEndpoints endpoints,
                                       TokenReader readKazooToken, TokenRenewer renewKazooToken,
                                       AppLog& log, Clock& clock, TimerSource& timers)
    : config_(std::move(config)),
      endpoints_(std::move(endpoints)),
      tls_(verifyingTls(endpoints_.extraAuthorities)),
      readKazooToken_(std::move(readKazooToken)),
      renewKazooToken_(std::move(renewKazooToken)),
      log_(log),
      clock_(clock),
      timers_(timers),
      http_(std::make_unique<QNetworkAccessManager>()),
      interceptor_(kServiceTag, log, clock) {
    // The key travels in the query of the identity and token requests, so it is registered before
    // any request can be logged.
    log_.redactor().registerSecrets({config_.apiKey});
}

FirebaseUserClient::~FirebaseUserClient() {
    dispose();
}

// --- Scope ----------------------------------------------------------------------------------

FirebaseUserScopePtr FirebaseUserClient::current() const {
    if (!scope_) {
        fail(CloudContactsException::kSignInRequired);
    }
    return scope_;
}

void FirebaseUserClient::setSession(std::optional<UserSession> session) {
    // The same session keeps its scope, and with it the tokens and any sign-in that is still
    // running.
    if (session && scope_ && scope_->serves(*session)) {
        return;
    }
    // The new scope is in place before the old one is cancelled, so anything that runs because of
    // the cancellation already finds the old scope replaced.
    const FirebaseUserScopePtr previous = std::exchange(
        scope_, session ? std::make_shared<FirebaseUserScope>(std::move(*session)) : nullptr);
    if (previous) {
        previous->cancel();
    }
}

void FirebaseUserClient::check(const FirebaseUserScopePtr& scope) const {
    if (!isCurrent(scope)) {
        fail(CloudContactsException::kAccountChanged);
    }
}

bool FirebaseUserClient::isCurrent(const FirebaseUserScopePtr& scope) const {
    // Scopes are compared by pointer, not by user: signing out and in again as the same user makes
    // a new scope, and work from the earlier one still counts as outdated. A null scope is never
    // current.
    return scope && scope == scope_ && !scope->isCancelled();
}

void FirebaseUserClient::dispose() {
    // A second call, such as the destructor's after an explicit one, finds no scope left to
    // cancel.
    setSession(std::nullopt);
    closed_ = true;
    http_->clearConnectionCache();
}

// --- Requests -------------------------------------------------------------------------------

QCoro::Task<FirebaseHttpAnswer> FirebaseUserClient::request(FirebaseUserScopePtr scope,
                                                            QUrl address,
                                                            FirebaseRequestOptions options) {
    // Runs at most twice. Only a 401 on the first attempt reaches `continue`; every other path
    // returns or throws.
    for (int attempt = 1;; ++attempt) {
        const QString sentToken = co_await token(scope);
        // The account may have changed while the token was awaited, and the request must not go
        // out for the former user.
        check(scope);

        FirebaseHeaders headers = options.headers;
        headers.append(
            {"Authorization", (options.authScheme + QLatin1Char(' ') + sentToken).toUtf8()});
        // Arguments of coroutine calls are built beforehand throughout: g++ 12 destroys some
        // temporaries built inside a co_await expression twice.
        const Exchange exchange{.method = options.method,
                                .address = address,
                                .parameters = options.parameters,
                                .headers = headers,
                                .body = options.data,
                                .responseType = options.responseType,
                                .allowNotFound = options.allowNotFound,
                                .bodyLimit = options.bodyLimit};
        // Carried out of the handler because `co_await` is not allowed inside a catch block, and
        // the renewal below needs it. Only HttpFailure is caught: a body over the limit reaches
        // the caller as FirebaseBodyTooLarge.
        std::optional<HttpFailure> failure;
        try {
            FirebaseHttpAnswer answer = co_await send(scope, exchange);
            check(scope);
            co_return answer;
        } catch (const HttpFailure& refused) {
            failure = refused;
        }

        logFailure(LogSeverity::error, kRequestOperation, QString::fromUtf8(failure->what()));
        // After a change of account, the caller hears of that change rather than of the failure it
        // may have caused.
        check(scope);
        const std::optional<int> status = failure->status();
        if (status == 401 && attempt == 1) {
            // Another request may have renewed the token meanwhile; then its token is used.
            if (scope->idToken_ == sentToken) {
                // Forces a renewal although the cached token may look valid by the clock. If two
                // requests sent token A and both got 401, the first renews; the second joins that
                // renewal while it runs, or finds token B afterwards and repeats with it. A
                // renewal that fails throws from here and ends the request.
                co_await token(scope, true);
            }
            continue;
        }
        if (status == 403) {
            fail(CloudContactsException::kAccessDenied);
        }
        if (status == 400) {
            fail(CloudContactsException::kDirectoryNotReady);
        }
        // What remains is a second 401, a 404 that was not allowed, other failing statuses, an
        // answer that is not JSON, and no answer at all.
        fail(CloudContactsException::kConnectionFailed);
    }
}

QUrl FirebaseUserClient::firestoreAddress(const QString& path) const {
    QUrl address = endpoints_.documentDatabase;
    const QString root = kDocumentsRoot.arg(config_.projectId);
    // A path with a leading colon is a method on the documents root and is appended as it is:
    // ":commit" gives ".../documents:commit", while "contacts/7" gives ".../documents/contacts/7".
    const QString tail = path.startsWith(QLatin1Char(':')) ? path : QLatin1Char('/') + path;
    // Decoded mode: a "?" or "#" in the path stays part of the path.
    address.setPath(root + tail, QUrl::DecodedMode);
    return address;
}

QCoro::Task<std::optional<QJsonValue>> FirebaseUserClient::firestoreRequest(
    FirebaseUserScopePtr scope, QString path, FirestoreRequestOptions options) {
    std::optional<FirebaseBody> body;
    if (options.data) {
        body = FirebaseBody::json(*options.data);
    }
    const QUrl address = firestoreAddress(path);
    const FirebaseRequestOptions requestOptions{.method = options.method,
                                                .data = body,
                                                .parameters = options.parameters,
                                                .allowNotFound = options.allowNotFound};
    const FirebaseHttpAnswer answer = co_await request(scope, address, requestOptions);
    // A 404 gets this far only with `allowNotFound`; otherwise `request` has thrown. The empty
    // optional means "no such document", as distinct from the null JSON value of an empty body.
    if (answer.status == 404) {
        co_return std::nullopt;
    }
    co_return answer.json;
}

// --- Identity token -------------------------------------------------------------------------

QCoro::Task<QString> FirebaseUserClient::token(FirebaseUserScopePtr scope, bool refresh) {
    check(scope);
    // A running sign-in goes before everything else: callers join it even when a cached token
    // exists, and a forced refresh does not start a second one.
    if (!scope->authentication_) {
        if (!refresh && scope->idToken_ && clock_.now() < scope->expires_) {
            // A copy: QCoro moves from an lvalue given to co_return.
            const QString cached = *scope->idToken_;
            co_return cached;
        }
        const AsyncOutcome<QString> signingIn;
        // Set before the sign-in starts, so that callers arriving while it runs wait for the same
        // outcome.
        scope->authentication_ = signingIn;
        // Not awaited: `runAuthentication` catches whatever is thrown and reports it through the
        // outcome, so the task itself has nothing to hand back.
        static_cast<void>(runAuthentication(scope, signingIn));
    }
    const AsyncOutcome<QString> shared = *scope->authentication_;
    co_return co_await shared;
}

QCoro::Task<> FirebaseUserClient::runAuthentication(FirebaseUserScopePtr scope,
                                                    AsyncOutcome<QString> outcome) {
    std::optional<QString> idToken;
    std::exception_ptr failure;
    try {
        idToken = co_await authenticate(scope);
    } catch (...) {
        failure = std::current_exception();
    }
    // The field is cleared before the waiters are told, so one that asks for a token again at once
    // does not join a finished sign-in. The comparison keeps this run from clearing an outcome
    // that is not its own.
    if (scope->authentication_ && scope->authentication_->sameAs(outcome)) {
        scope->authentication_.reset();
    }
    if (failure) {
        outcome.fail(failure);
    } else {
        outcome.resolve(*idToken);
    }
}

QCoro::Task<QString> FirebaseUserClient::authenticate(FirebaseUserScopePtr scope) {
    const LifetimeGuard alive = lifetime_.guard();
    std::exception_ptr failure;
    try {
        if (scope->refreshToken_) {
            // An empty result means the refresh token was refused, and the full sign-in follows.
            // Other failures leave as exceptions, so a lost connection does not go on to the
            // bootstrap.
            const std::optional<QString> renewed = co_await refreshGrant(scope);
            if (renewed) {
                co_return *renewed;
            }
        }
        const QString customToken = co_await bootstrap(scope);
        co_return co_await signIn(scope, customToken);
    } catch (const CloudContactsException&) {
        // These already carry a sentence meant for the user and pass unchanged. Whatever else is
        // thrown, such as HttpFailure or MalformedAnswer, is logged below and reported as the
        // cloud being unreachable.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before the log is used: `log_` is reached through this object, which may have been
    // destroyed during a wait. `alive` is a local and can still be read.
    if (!alive) {
        fail(CloudContactsException::kAccountChanged);
    }
    log_.write(LogSeverity::warning, LogSource::network, QStringLiteral("Operation failed"),
               {.error = failure, .operation = kAuthenticateOperation});
    fail(CloudContactsException::kCloudUnreachable);
}

// Needs `scope->refreshToken_` to be set, which `authenticate` tests first. The result is empty
// only when the service answered 400 or 401.
QCoro::Task<std::optional<QString>> FirebaseUserClient::refreshGrant(FirebaseUserScopePtr scope) {
    QUrl address = endpoints_.tokenService;
    address.setPath(QStringLiteral("/v1/token"));
    const FirebaseBody form = FirebaseBody::form(
        {{"grant_type", "refresh_token"}, {"refresh_token", *scope->refreshToken_}});
    std::optional<HttpFailure> refused;
    FirebaseHttpAnswer answer;
    const Exchange exchange{.method = "POST",
                            .address = address,
                            .parameters = {{"key", config_.apiKey}},
                            .body = form};
    try {
        answer = co_await send(scope, exchange);
    } catch (const HttpFailure& failure) {
        refused = failure;
    }
    if (refused) {
        logFailure(LogSeverity::error, kAuthenticateOperation, QString::fromUtf8(refused->what()));
        // An empty status differs from both numbers, so a missing answer is rethrown just like a
        // 500, and the refresh token is kept for a later try.
        if (refused->status() != 400 && refused->status() != 401) {
            throw *refused;
        }
        // The refresh token is no longer usable: sign in from the start.
        scope->refreshToken_.reset();
        // Dropped along with the refresh token, so that a later call cannot fall back on the
        // cached identity token if the full sign-in fails.
        scope->idToken_.reset();
        co_return std::nullopt;
    }
    check(scope);

    const QJsonObject body = objectBody(answer);
    // The renewed token must belong to the user of this scope, or it would give one user's
    // requests another user's identity.
    if (textOf(body.value("user_id")) != scope->uid()) {
        fail(CloudContactsException::kAuthenticationFailed);
    }
    const QString idToken = textOf(body.value("id_token"));
    if (idToken.isEmpty()) {
        throw MalformedAnswer("the token answer has no identity token");
    }
    QString refreshToken = textOf(body.value("refresh_token"));
    // The service may leave out a new refresh token; the present one then stays in use.
    if (refreshToken.isEmpty()) {
        refreshToken = *scope->refreshToken_;
    }
    storeTokens(*scope, idToken, refreshToken, body.value("expires_in"));
    co_return idToken;
}

QCoro::Task<QString> FirebaseUserClient::bootstrap(FirebaseUserScopePtr scope) {
    const LifetimeGuard alive = lifetime_.guard();
    // Copies in the coroutine's frame, so that the functions outlive a client destroyed while they
    // are awaited.
    const TokenReader readKazooToken = readKazooToken_;
    const TokenRenewer renewKazooToken = renewKazooToken_;
    const auto ensureStillCurrent = [&] {
        // `alive` is tested first because `isCurrent` reads members of the client.
        if (!alive || !isCurrent(scope)) {
            fail(CloudContactsException::kAccountChanged);
        }
    };

    QString accessToken = co_await readKazooToken();
    ensureStillCurrent();
    // Registered before the token is put into any request, so that it is already known to the
    // redactor if a later log entry contains it.
    log_.redactor().registerSecrets({accessToken});

    // The second attempt exists only for a renewed access token. The scope is tested again before
    // each one.
    for (int attempt = 1; attempt <= 2 && isCurrent(scope); ++attempt) {
        const UserSession& session = scope->session();
        QJsonObject data{{"kazooAuthToken", accessToken},        {"accountId", session.accountId()},
                         {"userId", session.userId()},           {"username", session.username()},
                         {"accountName", session.accountName()}, {"firstName", session.firstName()},
                         {"lastName", session.lastName()}};
        // Optional fields are left out altogether when unset, not sent as null.
        if (session.realm()) {
            data.insert("realm", *session.realm());
        }
        if (session.presenceId()) {
            data.insert("presenceId", *session.presenceId());
        }

        const Exchange exchange{.method = "POST",
                                .address = endpoints_.bootstrapFunction,
                                .body = FirebaseBody::json(QJsonObject{{"data", data}})};
        std::optional<HttpFailure> refused;
        FirebaseHttpAnswer answer;
        try {
            answer = co_await send(scope, exchange);
        } catch (const HttpFailure& failure) {
            refused = failure;
        }
        if (refused) {
            logFailure(LogSeverity::error, kAuthenticateOperation,
                       QString::fromUtf8(refused->what()));
            // Only a 401 on the first attempt leads to a renewal. A 403, a missing answer or a
            // second 401 is rethrown and ends the sign-in.
            if (attempt != 1 || refused->status() != 401) {
                throw *refused;
            }
            // The access token was refused: renew it once through the account service.
            ensureStillCurrent();
            co_await renewKazooToken(accessToken);
            ensureStillCurrent();
            // The renewal hands nothing back here; the new token is fetched through the reader, as
            // the first one was.
            accessToken = co_await readKazooToken();
            ensureStillCurrent();
            log_.redactor().registerSecrets({accessToken});
            continue;
        }

        check(scope);
        const QJsonObject body = objectBody(answer);
        // The payload is taken from "result" and, only if that key is absent, from "data". A
        // payload that is not an object turns into an empty one, so the lookups below still work,
        // and the `isObject` test then rejects it.
        const QJsonValue result =
            body.contains("result") ? body.value("result") : body.value("data");
        const QJsonObject bootstrapped = result.toObject();
        const QJsonValue customToken = bootstrapped.value("customToken");
        // The function must repeat the account and user it signed in. A custom token for a
        // different pair is refused before it can be used.
        if (!result.isObject() || textOf(bootstrapped.value("accountId")) != session.accountId() ||
            textOf(bootstrapped.value("userId")) != session.userId() || !customToken.isString()) {
            fail(CloudContactsException::kAuthenticationFailed);
        }
        log_.redactor().registerSecrets({customToken.toString()});
        co_return customToken.toString();
    }
    // Reached when the scope is no longer current at the loop's test; the second attempt itself
    // always returns or throws.
    fail(CloudContactsException::kAccountChanged);
}

// Works in two steps: trade the custom token for tokens, then ask the service whose they are.
// Nothing is stored in the scope until the second step has confirmed the user.
QCoro::Task<QString> FirebaseUserClient::signIn(FirebaseUserScopePtr scope, QString customToken) {
    const QString signInPath = QStringLiteral("/v1/accounts:signInWithCustomToken");
    const FirebaseBody signInBody =
        FirebaseBody::json(QJsonObject{{"token", customToken}, {"returnSecureToken", true}});
    const QJsonObject signedIn = co_await postIdentityService(scope, signInPath, signInBody);
    const QString idToken = textOf(signedIn.value("idToken"));
    const QString refreshToken = textOf(signedIn.value("refreshToken"));
    // Both tokens are required: without a refresh token, the next renewal would have nothing to
    // present.
    if (idToken.isEmpty() || refreshToken.isEmpty()) {
        fail(CloudContactsException::kAuthenticationFailed);
    }
    // Done already at this point, not only in `storeTokens`, because the lookup sends the identity
    // token before the tokens are stored.
    log_.redactor().registerSecrets({idToken, refreshToken});

    // Only an identity that is exactly this user is trusted.
    const QString lookupPath = QStringLiteral("/v1/accounts:lookup");
    const FirebaseBody lookupBody = FirebaseBody::json(QJsonObject{{"idToken", idToken}});
    const QJsonObject lookup = co_await postIdentityService(scope, lookupPath, lookupBody);
    const QJsonArray users = lookup.value("users").toArray();
    // The tests rely on their order: the size is checked before `at(0)`, which must not be called
    // on an empty array. Two users in the answer are refused just like none.
    if (!lookup.value("users").isArray() || users.size() != 1 || !users.at(0).isObject() ||
        textOf(users.at(0).toObject().value("localId")) != scope->uid()) {
        fail(CloudContactsException::kAuthenticationFailed);
    }
    storeTokens(*scope, idToken, refreshToken, signedIn.value("expiresIn"));
    co_return idToken;
}

QCoro::Task<QJsonObject> FirebaseUserClient::postIdentityService(FirebaseUserScopePtr scope,
                                                                 QString path, FirebaseBody body) {
    QUrl address = endpoints_.identityService;
    address.setPath(path);
    const Exchange exchange{.method = "POST",
                            .address = address,
                            .parameters = {{"key", config_.apiKey}},
                            .body = body};
    // An HttpFailure is not caught here; it passes through `signIn` to `authenticate`, which logs
    // it.
    const FirebaseHttpAnswer answer = co_await send(scope, exchange);
    check(scope);
    co_return objectBody(answer);
}

void FirebaseUserClient::storeTokens(FirebaseUserScope& scope, const QString& idToken,
                                     const QString& refreshToken, const QJsonValue& lifetime) {
    log_.redactor().registerSecrets({idToken, refreshToken});
    scope.idToken_ = idToken;
    scope.refreshToken_ = refreshToken;
    // The token counts as expired `kExpiryMarginSeconds` before its real end, so that it does not
    // run out on the way to the service. A lifetime shorter than the margin gives a time in the
    // past, and the next call renews.
    scope.expires_ = clock_.now().addSecs(lifetimeSeconds(lifetime) - kExpiryMarginSeconds);
}

// --- HTTP -----------------------------------------------------------------------------------

QCoro::Task<FirebaseHttpAnswer> FirebaseUserClient::send(FirebaseUserScopePtr scope,
                                                         Exchange exchange) {
    const QString label = QString::fromLatin1(exchange.method) + QLatin1Char(' ') +
                          interceptor_.operation(exchange.address);
    // Thrown without a status, so it cannot be taken for a 401 and repeated. For an ended scope,
    // the check in `request` then turns it into the account-changed error.
    if (closed_ || scope->isCancelled()) {
        throw HttpFailure(std::nullopt, label + QStringLiteral(" not sent: the scope has ended"));
    }

    QUrl address = exchange.address;
    if (!exchange.parameters.isEmpty()) {
        // The query is percent-encoded already; strict mode takes it as it stands, so an encoded
        // "&" in a value is not turned back into a separator.
        address.setQuery(QString::fromLatin1(encodedQuery(exchange.parameters)), QUrl::StrictMode);
    }
    QNetworkRequest request(address);
    for (const auto& [name, value] : exchange.headers) {
        request.setRawHeader(name, value);
    }
    if (exchange.body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, exchange.body->contentType);
    }
    // Redirects are not followed: a 3xx counts as a failing status below, and the authorization
    // header is not carried on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tls_);

    // Released with `deleteLater`, because Qt does not allow a reply to be deleted directly inside
    // a slot connected to its own `finished` signal.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        // Without a body, no empty one: Qt then says when the request has gone out, which ends
        // the send limit.
        exchange.body ? http_->sendCustomRequest(request, exchange.method, exchange.body->content)
                      : http_->sendCustomRequest(request, exchange.method),
        [](QNetworkReply* finished) { finished->deleteLater(); });
    interceptor_.onRequest(reply.get());
    scope->track(reply.get());

    const HttpDeadlines deadlines(reply.get(), timers_,
                                  {.connect = endpoints_.timeouts.connect,
                                   .send = endpoints_.timeouts.send,
                                   .receive = endpoints_.timeouts.receive,
                                   .overall = endpoints_.timeouts.overall});
    HttpBodyReader reader(reply.get(), exchange.bodyLimit);
    // The context of the connection below: when this local goes, the connection goes with it, so
    // the lambda is not called after the exchange has ended.
    QObject guard;
    AsyncDone finished;
    QObject::connect(reply.get(), &QNetworkReply::finished, &guard,
                     [finished]() mutable { finished.resolve({}); });
    // A reply that finished before the connection was made does not signal again, and the wait
    // would never end.
    if (reply->isFinished()) {
        finished.resolve({});
    }
    co_await finished;
    // Comes before the limit test, so that an answer abandoned for its size is noted as well.
    if (reader.wasLarge()) {
        memoryRelease_.noteLargeAnswer();
    }
    QByteArray body = reader.take();
    if (reader.overLimit()) {
        // The connection may still hold what the server sent past the limit; it goes with it.
        http_->clearConnectionCache();
        throw FirebaseBodyTooLarge();
    }

    const std::optional<HttpFailureKind> timedOut = deadlines.failureKind();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A deadline outweighs a status that has already arrived: a 200 whose body then stalls is
    // reported as no answer, and its partial body is not used.
    if (!statusAttribute.isValid() || timedOut) {
        interceptor_.onError(reply.get(), timedOut);
        const HttpFailureKind kind =
            timedOut.value_or(httpFailureKindOf(*reply, std::chrono::milliseconds(0)));
        throw HttpFailure(
            std::nullopt,
            label + QStringLiteral(" failed: no answer (%1)").arg(httpFailureKindName(kind)));
    }
    interceptor_.onResponse(reply.get());
    const int status = statusAttribute.toInt();
    // An allowed 404 is returned with its body undecoded and `json` null, so an error page that is
    // not JSON does not become a failure.
    const bool tolerated = status == 404 && exchange.allowNotFound;
    if ((status < 200 || status > 299) && !tolerated) {
        throw HttpFailure(status, label + QStringLiteral(" failed: HTTP %1").arg(status));
    }

    FirebaseHttpAnswer answer{.status = status, .body = std::move(body)};
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        answer.headers.append({name, value});
    }
    // An empty or blank body is no error; `json` stays null, as with a 204.
    if (exchange.responseType == FirebaseResponseType::json && !tolerated &&
        !answer.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
        if (error.error != QJsonParseError::NoError) {
            // The status here is a successful one, so `request` matches none of its special cases
            // and reports a failed connection.
            throw HttpFailure(status, label + QStringLiteral(" failed: the answer is not JSON"));
        }
        answer.json =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    co_return answer;
}

void FirebaseUserClient::logFailure(LogSeverity severity, const QString& operation,
                                    const QString& failure) {
    log_.write(severity, LogSource::network, QStringLiteral("Operation failed"),
               {.error = failure, .operation = operation});
}

}  // namespace nembra
