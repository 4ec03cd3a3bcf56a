/*
 * Sends authorised requests to the account service and renews the access token when it is refused.
 * A call notes the current generation, reads the token from the store, sends through http_ and
 * checks the generation again before it hands out the answer. After a 401 it goes through
 * refreshTokenIfCurrent and refreshToken to performTokenRefresh, which writes the new token to the
 * store, where the repeated call picks it up. The generation counter and the renewal slot are the
 * state that concurrent calls share, and both can change at any co_await.
 */
#include "lib/features/account/data/kazoo/kazoo_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/network/http_transport_failure.h"
#include "lib/features/account/data/kazoo/kazoo_http_client.h"
#include "lib/features/account/data/kazoo/kazoo_json.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace nembra {

namespace {

const QString kQueuePathMarker = QStringLiteral("/qubicle_recipients");

// Keys and values are encoded one by one before joining, so a separator inside a value stays data:
// start_key with the value a&b becomes start_key=a%26b.
QByteArray encodeQuery(const KazooQuery& query) {
    QByteArrayList pairs;
    for (const auto& [key, value] : query) {
        pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return pairs.join('&');
}

HttpHeaders audioRequestHeaders(const QString& token) {
    return {{QByteArrayLiteral("X-Auth-Token"), token.toUtf8()},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("audio/*, application/octet-stream")}};
}

QJsonObject userAuthBody(const QString& accountName, const QString& credentialsHash) {
    return QJsonObject{
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("credentials"), credentialsHash},
                                             {QStringLiteral("account_name"), accountName}}}};
}

// Invalid JSON, an empty body and a top-level array all come out as null, so responseMap gets
// either an object or null.
QJsonValue parseBody(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue();
}

// A missing field, null and empty text all end a listing. The number 0 does not: it counts as a
// key and leads to another page.
bool isAbsentPageKey(const QJsonValue& key) {
    return key.isUndefined() || key.isNull() || (key.isString() && key.toString().isEmpty());
}

// A key's JSON text, so that the number 7 and the text "7" are different keys.
QString pageKeyText(const QJsonValue& key) {
    // QJsonDocument takes only an array or an object at the top, hence the wrapping: 7 gives [7]
    // and the text gives ["7"].
    return QString::fromUtf8(QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact));
}

}  // namespace

// http_ is built from settings_, not from the parameter, which has been moved from by then. This
// relies on settings_ being declared before http_ in the class.
KazooApi::KazooApi(SecureSessionStore& secureStore, KazooApiSettings settings, AppLog& log,
                   AppDiagnostics& diagnostics, Clock& clock, TimerSource& timers)
    : secureStore_(secureStore),
      settings_(std::move(settings)),
      log_(log),
      diagnostics_(diagnostics),
      http_(std::make_unique<KazooHttpClient>(kServiceTag, settings_.extraAuthorities,
                                              settings_.timeouts, log, clock, timers)) {
    // Paths are appended with their own leading slash, so a base path of /v2/ is cut to /v2 and
    // gives /v2/user_auth without a double slash.
    QString basePath = settings_.baseUrl.path(QUrl::FullyEncoded);
    if (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
        settings_.baseUrl.setPath(basePath, QUrl::TolerantMode);
    }
}

// Defined here because the header only forward-declares KazooHttpClient, and unique_ptr needs the
// complete type to delete it.
KazooApi::~KazooApi() = default;

// The status is tested first, and 401 or 403 means bad credentials during sign-in or renewal but
// an expired session elsewhere. The certificate comes before the general connection test so that
// it keeps its own message. What is left, such as a 500, becomes an unexpected response with its
// status.
KazooApiException KazooApi::mapTransportError(const HttpTransportFailure& failure,
                                              bool authenticating) {
    const std::optional<int> status = failure.status();
    if (status && (*status == 401 || *status == 403)) {
        return authenticating ? KazooApiException::invalidCredentials(*status)
                              : KazooApiException::sessionExpired(*status);
    }
    if (failure.kind() == HttpFailureKind::badCertificate) {
        return KazooApiException::certificateRefused();
    }
    if (failure.isConnectionFailure()) {
        return KazooApiException::unreachable();
    }
    return KazooApiException::unexpectedResponse(status);
}

// The path must already be percent-encoded and begin with a slash. Reading the base fully encoded
// and writing in tolerant mode keeps existing escapes, so %2F in an id does not turn into a path
// separator.
QUrl KazooApi::urlFor(const QString& path, const KazooQuery& query) const {
    QUrl url = settings_.baseUrl;
    url.setPath(settings_.baseUrl.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        url.setQuery(QString::fromLatin1(encodeQuery(query)), QUrl::TolerantMode);
    }
    return url;
}

KazooApi::RequestOptions KazooApi::reading(KazooQuery query) {
    RequestOptions options;
    options.query = std::move(query);
    return options;
}

KazooApi::RequestOptions KazooApi::writing(QByteArray method, std::optional<QJsonObject> body) {
    RequestOptions options;
    options.method = std::move(method);
    options.body = std::move(body);
    return options;
}

// Belongs after a co_await whose result depends on the session, since invalidateAuthentication can
// run while the coroutine is suspended.
void KazooApi::ensureGeneration(qint64 generation) const {
    if (authenticationGeneration_ != generation) {
        throw KazooApiException::staleSession();
    }
}

QCoro::Task<QString> KazooApi::readTokenFor(qint64 generation) {
    const std::optional<QString> token = co_await secureStore_.readAccessToken();
    // Checked before the token is looked at, so a sign-out that emptied the store during the read
    // is reported as a stale session and not as an expired one.
    ensureGeneration(generation);
    if (!token || token->isEmpty()) {
        throw KazooApiException::sessionExpired();
    }
    co_return *token;
}

QCoro::Task<QJsonObject> KazooApi::request(QString path, RequestOptions options) {
    // Taken before the first await; read any later, it could already belong to the next session
    // and the checks would pass wrongly.
    const qint64 generation = authenticationGeneration_;
    const QString token = co_await readTokenFor(generation);

    HttpCall call{
        .method = options.method,
        .url = urlFor(path, options.query),
        .headers = jsonRequestHeaders(token),
        .queueBound = path.contains(kQueuePathMarker),
    };
    if (options.body) {
        call.body = QJsonDocument(*options.body).toJson(QJsonDocument::Compact);
    }

    std::optional<HttpTransportFailure> failure;
    try {
        const HttpAnswer answer = co_await http_->send(std::move(call));
        ensureGeneration(generation);
        if (answer.status == 204 && answer.body.isEmpty()) {
            co_return QJsonObject();
        }
        co_return kazoo::responseMap(parseBody(answer.body));
    } catch (const HttpTransportFailure& caught) {
        failure = caught;
    }

    log_.error(LogSource::network, QStringLiteral("kazoo_api._request"), *failure);
    // Only a 401 leads to a renewal; a 403 is reported at once. On the repeated call
    // retryAfterRefresh is false, so a second 401 ends here as an expired session.
    if (failure->status() != 401 || !options.retryAfterRefresh) {
        throw mapTransportError(*failure, false);
    }
    ensureGeneration(generation);
    co_await refreshTokenIfCurrent(token, generation);
    options.retryAfterRefresh = false;
    co_return co_await request(std::move(path), std::move(options));
}

QCoro::Task<QJsonObject> KazooApi::requestAllPages(QString path, KazooQuery query) {
    // Each request fences only its own exchange. This value spans the whole listing, so pages of
    // two sessions are never joined.
    const qint64 generation = authenticationGeneration_;
    QJsonArray items;
    QSet<QString> seenKeys;
    std::optional<QJsonValue> pageKey;
    int pages = 0;
    while (authenticationGeneration_ == generation) {
        // Copied afresh for each page, so that start_key is sent once and not added again to the
        // previous one.
        KazooQuery pageQuery = query;
        if (pageKey) {
            pageQuery.append({QStringLiteral("start_key"), kazoo::text(*pageKey)});
        }
        const QJsonObject answer = co_await request(path, reading(pageQuery));
        ensureGeneration(generation);
        for (const QJsonValue& item : kazoo::dataList(answer)) {
            items.append(item);
        }
        ++pages;

        const QJsonValue next = answer.value(QStringLiteral("next_start_key"));
        if (isAbsentPageKey(next)) {
            co_return QJsonObject{{QStringLiteral("data"), items}};
        }
        const QString keyText = pageKeyText(next);
        // Stops a listing that runs in a circle: with next keys A, B, A the third page is refused,
        // as A was already followed.
        if (seenKeys.contains(keyText)) {
            throw KazooApiException::repeatedPage();
        }
        // Reached only when a further page is announced, so a listing of exactly 1000 pages is
        // still returned.
        if (pages >= kPageLimit) {
            throw KazooApiException::tooManyPages();
        }
        seenKeys.insert(keyText);
        pageKey = next;
    }
    throw KazooApiException::staleSession();
}

QCoro::Task<VoicemailAudio> KazooApi::requestAudio(QString path, bool retryAfterRefresh) {
    const qint64 generation = authenticationGeneration_;
    const QString token = co_await readTokenFor(generation);

    HttpCall call{
        .method = QByteArrayLiteral("GET"),
        .url = urlFor(path),
        .headers = audioRequestHeaders(token),
        .bodyLimit = kAudioBodyLimit,
    };
    std::optional<HttpTransportFailure> failure;
    try {
        HttpAnswer answer = co_await http_->send(std::move(call));
        if (answer.body.isEmpty()) {
            throw KazooApiException::noAudioData();
        }
        ensureGeneration(generation);
        co_return VoicemailAudio(
            {.bytes = std::move(answer.body), .mimeType = std::move(answer.contentType)});
    } catch (const HttpTransportFailure& caught) {
        failure = caught;
    }

    log_.error(LogSource::network, QStringLiteral("kazoo_api._requestAudio"), *failure);
    if (failure->status() != 401 || !retryAfterRefresh) {
        throw mapTransportError(*failure, false);
    }
    ensureGeneration(generation);
    co_await refreshTokenIfCurrent(token, generation);
    co_return co_await requestAudio(std::move(path), false);
}

QCoro::Task<> KazooApi::refreshTokenIfCurrent(QString refusedToken, qint64 generation) {
    ensureGeneration(generation);
    const std::optional<QString> stored = co_await secureStore_.readAccessToken();
    ensureGeneration(generation);
    // Two requests may be refused with token T1. If the first has already stored T2 when the
    // second gets here, the second returns and repeats its call with T2 instead of renewing again.
    if (stored && !stored->isEmpty() && *stored != refusedToken) {
        co_return;  // renewed meanwhile by another caller
    }
    co_await refreshToken(generation);
}

QCoro::Task<QString> KazooApi::refreshToken(qint64 generation) {
    ensureGeneration(generation);
    if (refreshInProgress_ && refreshInProgress_->generation == generation) {
        // Copied out of the slot because runRenewal empties the slot before it settles the
        // outcome; the copy still refers to the same result.
        const AsyncOutcome<QString> shared = refreshInProgress_->outcome;
        co_return co_await shared;
    }
    diagnostics_.record(DiagnosticEvent::tokenRenewal, {.result = DiagnosticResult::started});
    // A renewal still running for an older generation is dropped from the slot; it finishes on
    // its own and nobody newer shares it.
    const Renewal renewal{.generation = generation};
    // The slot is filled before the start, because a QCoro task runs at once up to its first
    // suspension. Filled afterwards, it could keep a renewal that had already ended.
    refreshInProgress_ = renewal;
    runRenewal(renewal);
    co_return co_await renewal.outcome;
}

QCoro::Task<> KazooApi::runRenewal(Renewal renewal) {
    std::exception_ptr failure;
    QString token;
    try {
        token = co_await performTokenRefresh(renewal.generation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A renewal of an older generation may end while a newer one holds the slot, so it clears only
    // its own entry. Clearing comes before settling, so a waiter that resumes and is refused again
    // starts a new renewal.
    if (refreshInProgress_ && refreshInProgress_->outcome.sameAs(renewal.outcome)) {
        refreshInProgress_.reset();
    }
    if (failure) {
        diagnostics_.record(DiagnosticEvent::tokenRenewal, {.result = DiagnosticResult::failed});
        renewal.outcome.fail(failure);
    } else {
        diagnostics_.record(DiagnosticEvent::tokenRenewal, {.result = DiagnosticResult::succeeded});
        renewal.outcome.resolve(token);
    }
}

QCoro::Task<QString> KazooApi::performTokenRefresh(qint64 generation) {
    ensureGeneration(generation);
    // Both reads are started before either is awaited, so they can overlap.
    auto readingHash = secureStore_.readAuthHash();
    auto readingAccountName = secureStore_.readAccountName();
    const std::optional<QString> hash = co_await readingHash;
    const std::optional<QString> accountName = co_await readingAccountName;
    ensureGeneration(generation);
    if (!hash || hash->isEmpty() || !accountName || accountName->isEmpty()) {
        throw KazooApiException::cannotRenew();
    }

    QJsonObject answer;
    std::optional<HttpTransportFailure> failure;
    try {
        answer = co_await putUserAuth(*accountName, *hash);
    } catch (const HttpTransportFailure& caught) {
        failure = caught;
    }
    if (failure) {
        log_.error(LogSource::network, QStringLiteral("kazoo_api._performTokenRefresh"), *failure);
        // Passing true makes a 401 here mean that the stored credentials were refused, which a
        // further renewal could not cure.
        throw mapTransportError(*failure, true);
    }

    const std::optional<QString> token =
        kazoo::nullableText(answer.value(QStringLiteral("auth_token")));
    if (!token) {
        throw KazooApiException::cannotRenew();
    }
    // Keeps a token obtained for a replaced session out of the store. The check after the write
    // covers a change during the write itself.
    ensureGeneration(generation);
    co_await secureStore_.writeAccessToken(*token);
    ensureGeneration(generation);
    co_return *token;
}

// Goes straight to http_ and not through request(), so a refused sign-in cannot set off another
// renewal.
QCoro::Task<QJsonObject> KazooApi::putUserAuth(QString accountName, QString credentialsHash) {
    const QJsonObject body = userAuthBody(accountName, credentialsHash);
    HttpCall call{
        .method = QByteArrayLiteral("PUT"),
        .url = urlFor(QStringLiteral("/user_auth")),
        .headers = jsonRequestHeaders(),
        .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
    };
    const HttpAnswer answer = co_await http_->send(std::move(call));
    co_return kazoo::responseMap(parseBody(answer.body));
}

// Fenced like readTokenFor, but an absent token is reported as a need to sign in again.
QCoro::Task<QString> KazooApi::readQueueToken() {
    const qint64 generation = authenticationGeneration_;
    const std::optional<QString> token = co_await secureStore_.readAccessToken();
    ensureGeneration(generation);
    if (!token || token->isEmpty()) {
        throw KazooApiException::signInAgain();
    }
    co_return *token;
}

// Does nothing when the store already holds a token other than the refused one; the generation is
// the one current at this call.
QCoro::Task<> KazooApi::renewQueueToken(QString refusedToken) {
    co_await refreshTokenIfCurrent(std::move(refusedToken), authenticationGeneration_);
}

}  // namespace nembra
