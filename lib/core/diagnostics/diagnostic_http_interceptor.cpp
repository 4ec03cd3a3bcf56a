/*
 * A client's HTTP requests become log lines at their start and end. `onRequest` stores a numbered
 * id and a start time under the reply in `requests_`; `onResponse` or `onError` looks both up
 * later, so it has to run while the reply is tracked, or the line carries no correlation id and 0
 * ms. `watch` sets up that order by itself. All lines pass through `write`, which adds the path
 * label from `operation` and the id that ties start and end together.
 */
#include "lib/core/diagnostics/diagnostic_http_interceptor.h"

#include <QNetworkReply>
#include <QSet>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"

namespace nembra {

namespace {

constexpr int kShownSegments = 12;

// Path words shown as they are; anything else may be an identifier and shows as ":id".
const QSet<QString>& knownSegments() {
    // Matching is exact and case-sensitive, and a word listed here appears verbatim in the log, so
    // add fixed route words and nothing that could name an account or a person.
    static const QSet<QString> segments{
        "v1",        "v2",         "accounts",     "users",   "user_auth", "recovery", "devices",
        "vmboxes",   "messages",   "media",        "raw",     "contacts",  "queues",   "agents",
        "three-way", "operations", "participants", "consult", "merge",     "cancel",   "documents",
        "databases", "projects",   "companies",    "avatars",
    };
    return segments;
}

QString statusText(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? QString::number(status.toInt()) : QStringLiteral("unavailable");
}

QString elapsedText(std::chrono::milliseconds elapsed) {
    return QStringLiteral("elapsed=%1ms").arg(elapsed.count());
}

}  // namespace

QString httpMethodOf(const QNetworkReply& reply) {
    switch (reply.operation()) {
        case QNetworkAccessManager::HeadOperation:
            return QStringLiteral("HEAD");
        case QNetworkAccessManager::GetOperation:
            return QStringLiteral("GET");
        case QNetworkAccessManager::PutOperation:
            return QStringLiteral("PUT");
        case QNetworkAccessManager::PostOperation:
            return QStringLiteral("POST");
        case QNetworkAccessManager::DeleteOperation:
            return QStringLiteral("DELETE");
        case QNetworkAccessManager::CustomOperation:
            return QString::fromLatin1(
                reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
        case QNetworkAccessManager::UnknownOperation:
            break;
    }
    return QStringLiteral("UNKNOWN");
}

DiagnosticHttpInterceptor::DiagnosticHttpInterceptor(QString service, AppLog& log, Clock& clock)
    : service_(std::move(service)), log_(log), clock_(clock) {}

DiagnosticHttpInterceptor::~DiagnosticHttpInterceptor() = default;

QNetworkReply* DiagnosticHttpInterceptor::watch(QNetworkReply* reply) {
    onRequest(reply);
    QObject::connect(reply, &QNetworkReply::finished, &context_, [this, reply] {
        if (reply->error() == QNetworkReply::NoError) {
            onResponse(reply);
        } else {
            onError(reply);
        }
    });
    return reply;
}

void DiagnosticHttpInterceptor::onRequest(QNetworkReply* reply) {
    // A reply started twice keeps a single `destroyed` connection, while the insert below replaces
    // its id and start time.
    if (!requests_.contains(reply)) {
        // `destroyed` fires when the QNetworkReply part is already gone, so the pointer serves as
        // a hash key here and must not be dereferenced. Without the removal, a new reply allocated
        // at the same address could be found under the old id.
        QObject::connect(reply, &QObject::destroyed, &context_,
                         [this, reply] { requests_.remove(reply); });
    }
    ++sequence_;
    requests_.insert(
        reply, {service_ + QLatin1Char('-') + QString::number(sequence_), clock_.monotonic()});
    write(false, reply, httpMethodOf(*reply) + QStringLiteral(" started"));
}

void DiagnosticHttpInterceptor::onResponse(QNetworkReply* reply) {
    write(false, reply,
          httpMethodOf(*reply) + QStringLiteral(" HTTP ") + statusText(*reply) +
              QStringLiteral("; ") + elapsedText(elapsed(reply)));
}

void DiagnosticHttpInterceptor::onError(QNetworkReply* reply, std::optional<HttpFailureKind> kind) {
    const auto took = elapsed(reply);
    // `value_or` evaluates its argument even when `kind` is set. Reading `took` once makes the
    // classification and the printed time agree.
    const HttpFailureKind failure = kind.value_or(httpFailureKindOf(*reply, took));
    // A cancellation is logged at debug level like a success; the other kinds are errors.
    write(failure != HttpFailureKind::cancel, reply,
          httpMethodOf(*reply) + QLatin1Char(' ') + httpFailureKindName(failure) +
              QStringLiteral(" HTTP ") + statusText(*reply) + QStringLiteral(" ; ") +
              elapsedText(took));
}

QString DiagnosticHttpInterceptor::operation(const QUrl& url) const {
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList shown;
    // The cap is applied before the words are checked, and deeper segments drop out without a
    // mark. With the service "kazoo", the path /v2/accounts/7f3a/devices gives "kazoo
    // /v2/accounts/:id/devices".
    for (const QString& segment : segments.mid(0, kShownSegments)) {
        shown << (knownSegments().contains(segment) ? segment : QStringLiteral(":id"));
    }
    return service_ + QStringLiteral(" /") + shown.join(QLatin1Char('/'));
}

std::optional<QString> DiagnosticHttpInterceptor::requestId(const QNetworkReply* reply) const {
    const auto found = requests_.constFind(reply);
    if (found == requests_.constEnd()) {
        return std::nullopt;
    }
    return found->id;
}

std::chrono::milliseconds DiagnosticHttpInterceptor::elapsed(const QNetworkReply* reply) const {
    const auto found = requests_.constFind(reply);
    if (found == requests_.constEnd()) {
        // With 0 ms a cancelled reply cannot reach a positive transfer time-out, so an untracked
        // one is classified as `cancel`.
        return std::chrono::milliseconds(0);
    }
    return clock_.monotonic() - found->startedAt;
}

void DiagnosticHttpInterceptor::write(bool failed, const QNetworkReply* reply,
                                      const QString& message) {
    log_.write(failed ? LogSeverity::error : LogSeverity::debug, LogSource::network, message,
               {.operation = operation(reply->request().url()), .correlationId = requestId(reply)});
}

}  // namespace nembra
