/*
 * Turns decoded JSON back into a log entry, checking before it builds. The timestamp is tested
 * first, then the fields an entry can't do without; one bad value there gives no entry. Optional
 * fields that don't fit are left out and the rest is kept. Free text goes through the redactor,
 * while session and correlation are copied as they stand once their patterns match.
 */
#include "lib/core/diagnostics/app_log_entry_reader.h"

#include <QJsonObject>
#include <QRegularExpression>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/json_text_form.h"
#include "lib/core/diagnostics/log_redactor.h"

namespace nembra {
namespace {

// 300 seconds: an entry stamped 4 minutes after `now` is kept, one stamped 6 minutes after is
// dropped.
constexpr qint64 kFutureToleranceMicros = 300 * LogTimestamp::kMicrosPerSecond;

// Tells only that the pattern is found in the text; the anchors inside the pattern decide where.
bool matchesWhole(const QRegularExpression& pattern, const QString& text) {
    return pattern.match(text).hasMatch();
}

std::optional<QString> cleanedText(const QJsonValue& value, const LogRedactor& redactor,
                                   int limit) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return redactor.clean(value.toString(), limit);
}

}  // namespace

std::optional<AppLogEntry> readAppLogEntry(const QJsonValue& value, const LogTimestamp& now,
                                           const LogRedactor& redactor) {
    static const QRegularExpression sessionPattern(QStringLiteral("^[a-f0-9]{16}$"));
    static const QRegularExpression correlationPattern(
        QStringLiteral("^(?:ref_[a-p]{12}|[a-f0-9]{12})$"));

    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();

    const auto at = LogTimestamp::parseIso(jsonTextForm(object.value(QStringLiteral("at"))));
    const qint64 maxAge = AppLog::kMaxAgeDays * LogTimestamp::kMicrosPerDay;
    if (!at || *at < now.plusMicros(-maxAge) || *at > now.plusMicros(kFutureToleranceMicros)) {
        return std::nullopt;
    }
    // For a missing or non-string value toString() gives an empty string, so the name lookup
    // decides these cases too.
    const auto level = logSeverityFromName(object.value(QStringLiteral("level")).toString());
    const auto source = logSourceFromName(object.value(QStringLiteral("source")).toString());
    const QJsonValue message = object.value(QStringLiteral("message"));
    const QJsonValue sequence = object.value(QStringLiteral("sequence"));
    const QJsonValue session = object.value(QStringLiteral("session"));
    if (!level || !source || !message.isString() || !isJsonInteger(sequence) ||
        !session.isString() || !matchesWhole(sessionPattern, session.toString())) {
        return std::nullopt;
    }

    AppLogEntryFields fields;
    fields.at = *at;
    fields.session = session.toString();
    // toInteger() gives 0 for what it can't convert, so the integer check has to come before it.
    fields.sequence = sequence.toInteger();
    fields.level = *level;
    fields.source = *source;
    fields.message = redactor.clean(message.toString());
    fields.operation =
        cleanedText(object.value(QStringLiteral("operation")), redactor, AppLog::kOperationLimit);
    const QJsonValue correlation = object.value(QStringLiteral("correlation"));
    if (!correlation.isUndefined() && matchesWhole(correlationPattern, jsonTextForm(correlation))) {
        fields.correlation = jsonTextForm(correlation);
    }
    fields.stack =
        cleanedText(object.value(QStringLiteral("stack")), redactor, AppLog::kStackLimit);
    // Only the JSON boolean true counts; a missing key, 1 or "true" gives false.
    fields.retained = object.value(QStringLiteral("retained")) == QJsonValue(true);
    return AppLogEntry(std::move(fields));
}

}  // namespace nembra
