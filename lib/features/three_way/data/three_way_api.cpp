/*
 * Turns conference actions into authenticated JSON requests under one URL prefix and their answers
 * into domain records. The public request methods only build a Request; operationCall() and
 * provisioningCall() pass it to send() and unwrap the named member of the answer, while
 * capabilities() and create() do both themselves. In send() the path is: fix the session
 * generation, read the token, send, check the generation again, then return the object, renew and
 * repeat after a 401, or let raiseFor() translate the failure. The generation is compared after
 * the waits for the token and for the answer, because the session can change during either.
 */
#include "lib/features/three_way/data/three_way_api.h"

#include <QJsonDocument>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/network/http_transport_failure.h"
#include "lib/features/account/data/kazoo/kazoo_api_settings.h"

namespace nembra {

namespace {

const QString kPrefix = QStringLiteral("/v1/three-way/");

// Drops one trailing slash, since kPrefix begins with its own: a base path of /api/ becomes /api,
// and capabilities is then requested at /api/v1/three-way/capabilities. Without this the path
// would contain a double slash.
QString withoutTrailingSlash(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    if (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

// An absent member, null, an array or a scalar all fail here, so the fromJson() functions always
// start from a real object.
QJsonObject memberObject(const QJsonObject& answer, const QString& member) {
    const QJsonValue value = answer.value(member);
    if (!value.isObject()) {
        throw ThreeWayFormatException(QStringLiteral("answer: invalid \"%1\"").arg(member));
    }
    return value.toObject();
}

// Gives none for an empty body, for text that is not JSON and for a JSON array or scalar. It never
// throws, which lets raiseFor() use it on error bodies of any kind, such as an HTML page.
std::optional<QJsonObject> objectOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

KazooTimeouts conferenceTimeouts(std::chrono::milliseconds timeout) {
    return {.connect = timeout,
            .send = timeout,
            .receive = timeout,
            .overall = timeout,
            .queue = timeout};
}

}  // namespace

ThreeWayApi::ThreeWayApi(const QUrl& baseUrl, const QList<QSslCertificate>& extraAuthorities,
                         ThreeWayApiAccess access, AppLog& log, Clock& clock, TimerSource& timers,
                         std::chrono::milliseconds timeout)
    : baseUrl_(withoutTrailingSlash(baseUrl)),
      access_(std::move(access)),
      log_(log),
      http_(QStringLiteral("conference"), extraAuthorities, conferenceTimeouts(timeout), log, clock,
            timers) {}

ThreeWayApi::~ThreeWayApi() = default;

// Encoding keeps the id within a single path segment: "a/b c" becomes "a%2Fb%20c", so a slash in
// an id cannot address another resource. The characters in the second argument stay unescaped.
QString ThreeWayApi::operationPath(const QString& operationId) {
    return QStringLiteral("operations/") +
           QString::fromLatin1(QUrl::toPercentEncoding(operationId, "!*'()"));
}

void ThreeWayApi::ensureGeneration(qint64 generation) const {
    if (access_.readAuthenticationGeneration() != generation) {
        throw ThreeWayApiException::sessionChanged();
    }
}

// Always throws, so code after a call to it is unreachable. A failure without an HTTP status
// becomes "service_unreachable" with no status passed on. With a status, the body's textual
// "error" becomes the code: a 409 with {"error":"busy"} gives "busy" and 409, while a 409 with an
// unreadable body gives "service_error" and 409. An operation in the body travels with the
// exception, so the caller can still learn its state.
void ThreeWayApi::raiseFor(const std::exception& failure) const {
    const auto* transport = dynamic_cast<const HttpTransportFailure*>(&failure);
    if (transport == nullptr || !transport->status()) {
        throw ThreeWayApiException(QStringLiteral("service_unreachable"));
    }
    const std::optional<QJsonObject> body = objectOf(transport->body());
    const QJsonValue error = body ? body->value(u"error") : QJsonValue();
    std::optional<ThreeWayOperation> operation;
    if (body && body->value(u"operation").isObject()) {
        try {
            operation = ThreeWayOperation::fromJson(body->value(u"operation").toObject());
        } catch (const ThreeWayFormatException&) {
            // The error answer still counts; only its operation is unusable.
        }
    }
    throw ThreeWayApiException(
        error.isString() ? error.toString() : QStringLiteral("service_error"), *transport->status(),
        std::move(operation));
}

QCoro::Task<QJsonObject> ThreeWayApi::send(Request request, std::optional<qint64> generation,
                                           bool renewalAllowed) {
    // A caller that makes several attempts passes its own generation, so that they all belong to
    // one session. Otherwise the request is tied to the session current at this moment.
    const qint64 expected = generation.value_or(access_.readAuthenticationGeneration());
    ensureGeneration(expected);
    const QString token = co_await access_.readToken();
    // Registered before the token goes into a header, so that the redactor already knows it when
    // the failure below is logged. This comes before the generation check, so a token that is then
    // discarded is registered too.
    log_.redactor().registerSecrets({token});
    // Reading the token may suspend. Without this second check, a request begun in one session
    // could go out with the token of the next.
    ensureGeneration(expected);

    HttpCall call{
        .method = request.method,
        .url = QUrl(baseUrl_ + kPrefix + request.path, QUrl::StrictMode),
        .headers = jsonRequestHeaders(token),
        .body = request.body ? std::optional<QByteArray>(
                                   QJsonDocument(*request.body).toJson(QJsonDocument::Compact))
                             : std::nullopt,
    };
    // The outcome is carried out of the try block in these variables because C++ does not allow
    // co_await inside a catch handler, and the renewal below has to wait.
    std::optional<HttpAnswer> answer;
    std::exception_ptr failure;
    bool refused = false;
    try {
        answer = co_await http_.send(call);
    } catch (const HttpTransportFailure& transport) {
        failure = std::current_exception();
        refused = transport.status() == 401;
        log_.error(LogSource::conference, QStringLiteral("three_way_api._request"), transport);
    }
    // Runs after success and transport failure alike, so a changed session is reported as such
    // even when the request also failed, and no token is renewed for a session that is gone.
    ensureGeneration(expected);
    if (failure) {
        // The repeat calls send() with renewal switched off, so a second 401 falls through to
        // raiseFor() instead of looping. It reads the token afresh, and it keeps the expected
        // generation, so a session change during the renewal ends it.
        if (refused && renewalAllowed) {
            co_await access_.renewToken(token);
            const QJsonObject repeated = co_await send(request, expected, false);
            co_return repeated;
        }
        try {
            // Rethrowing is the way to get a reference to the stored exception for raiseFor().
            // Control never passes this block, so the answer is present below.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            raiseFor(error);
        }
    }
    const std::optional<QJsonObject> result = objectOf(answer->body);
    if (!result) {
        throw ThreeWayFormatException(QStringLiteral("answer: not a JSON object"));
    }
    co_return *result;
}

// Arguments of coroutine calls are built into named variables beforehand throughout: g++ 12
// destroys some temporaries built inside a co_await expression twice.
QCoro::Task<ThreeWayOperation> ThreeWayApi::operationCall(Request request) {
    const QJsonObject answer = co_await send(request);
    co_return ThreeWayOperation::fromJson(memberObject(answer, QStringLiteral("operation")));
}

QCoro::Task<ThreeWayProvisioning> ThreeWayApi::provisioningCall(Request request) {
    const QJsonObject answer = co_await send(request);
    co_return ThreeWayProvisioning::fromJson(memberObject(answer, QStringLiteral("provisioning")));
}

QCoro::Task<ThreeWayCapabilities> ThreeWayApi::capabilities() {
    const Request request{.path = QStringLiteral("capabilities")};
    const QJsonObject answer = co_await send(request);
    co_return ThreeWayCapabilities::fromJson(memberObject(answer, QStringLiteral("capabilities")));
}

QCoro::Task<ThreeWayProvisioning> ThreeWayApi::provisioning() {
    // Not a coroutine itself: it hands on the task of provisioningCall(), which takes the request
    // by value and so keeps it alive in its own frame. The operation methods below rely on the
    // same.
    return provisioningCall({.path = QStringLiteral("provisioning")});
}

QCoro::Task<ThreeWayProvisioning> ThreeWayApi::ensureProvisioning() {
    // The empty object is sent as the body {}. Leaving the member unset would send no body at all.
    return provisioningCall(
        {.method = "POST", .path = QStringLiteral("provisioning/ensure"), .body = QJsonObject()});
}

QCoro::Task<ThreeWayProvisioning> ThreeWayApi::retryProvisioning() {
    return provisioningCall(
        {.method = "POST", .path = QStringLiteral("provisioning/retry"), .body = QJsonObject()});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::create(QString deviceId, QString requestId) {
    const Request request{
        .method = "POST",
        .path = QStringLiteral("operations"),
        .body =
            QJsonObject{
                {"deviceId", deviceId}, {"requestId", requestId}, {"mode", "direct_consult_v2"}},
    };
    // Read once for both attempts. If another user signs in between them, the repeat fails with
    // "session_changed" rather than creating an operation in the new session.
    const qint64 generation = access_.readAuthenticationGeneration();
    try {
        const QJsonObject answer = co_await send(request, generation);
        co_return ThreeWayOperation::fromJson(memberObject(answer, QStringLiteral("operation")));
    } catch (const ThreeWayApiException& failure) {
        // A non-zero status means that the backend answered or the session changed, and neither is
        // repeated. An answer that cannot be parsed is not caught here, so it is not repeated
        // either.
        if (failure.status() != 0) {
            throw;
        }
        log_.error(LogSource::conference, QStringLiteral("three_way_api.create"), failure);
    }
    // The repeat stands outside the handler because it has to be awaited. It reuses the same
    // request id, and its own failure goes to the caller.
    const QJsonObject answer = co_await send(request, generation);
    co_return ThreeWayOperation::fromJson(memberObject(answer, QStringLiteral("operation")));
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::get(QString operationId) {
    return operationCall({.path = operationPath(operationId)});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::attachHost(QString operationId, QString hostCallId) {
    return operationCall({.method = "PUT",
                          .path = operationPath(operationId) + QStringLiteral("/host"),
                          .body = QJsonObject{{"hostCallId", hostCallId}}});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::cancel(QString operationId) {
    return operationCall({.method = "POST",
                          .path = operationPath(operationId) + QStringLiteral("/cancel"),
                          .body = QJsonObject()});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::end(QString operationId) {
    return operationCall({.method = "POST",
                          .path = operationPath(operationId) + QStringLiteral("/end"),
                          .body = QJsonObject()});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::removeParticipant(QString operationId, QString role,
                                                              QString participantId) {
    return operationCall(
        {.method = "POST",
         .path = operationPath(operationId) + QStringLiteral("/hangup-participant"),
         .body = QJsonObject{{"role", role}, {"participantId", participantId}}});
}

QCoro::Task<ThreeWayOperation> ThreeWayApi::reportMerge(QString operationId,
                                                        ThreeWayTransferResult result) {
    // A result without a code omits the member instead of sending null: a refused transfer is
    // reported as {"success":false,"statusCode":486} or just {"success":false}.
    QJsonObject body{{"success", result.accepted}};
    if (result.statusCode) {
        body.insert(QStringLiteral("statusCode"), *result.statusCode);
    }
    return operationCall({.method = "POST",
                          .path = operationPath(operationId) + QStringLiteral("/merge-result"),
                          .body = body});
}

}  // namespace nembra
