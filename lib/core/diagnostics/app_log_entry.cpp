/*
 * Builds a log entry once and renders it in three forms: compact JSON bytes, a JSON object and a
 * line of text for people. The constructor encodes the fields and stores both in one shared
 * constant body, from which toJson and text read. The two JSON forms use the same keys and the
 * same rules for leaving out optional ones, so a change to one belongs in the other.
 */
#include "lib/core/diagnostics/app_log_entry.h"

#include "lib/core/diagnostics/compact_json_writer.h"

namespace nembra {
namespace {

QByteArray encode(const AppLogEntryFields& fields) {
    CompactJsonWriter json;
    json.add("at", fields.at.toIsoUtc());
    json.add("session", fields.session);
    json.add("sequence", fields.sequence);
    json.add("level", logSeverityName(fields.level));
    json.add("source", logSourceName(fields.source));
    json.add("message", fields.message);
    if (fields.operation) {
        json.add("operation", *fields.operation);
    }
    if (fields.correlation) {
        json.add("correlation", *fields.correlation);
    }
    // An absent value leaves its key out altogether instead of writing null.
    if (fields.stack) {
        json.add("stack", *fields.stack);
    }
    if (fields.retained) {
        json.add("retained", true);
    }
    return json.finish();
}

}  // namespace

AppLogEntry::AppLogEntry(AppLogEntryFields fields) {
    // Encoding has to come first, because the next line moves the fields away.
    auto encoded = encode(fields);
    body_ = std::make_shared<const Body>(Body{std::move(fields), std::move(encoded)});
}

QJsonObject AppLogEntry::toJson() const {
    const auto& fields = body_->fields;
    QJsonObject json{
        {QStringLiteral("at"), fields.at.toIsoUtc()},
        {QStringLiteral("session"), fields.session},
        {QStringLiteral("sequence"), fields.sequence},
        {QStringLiteral("level"), logSeverityName(fields.level)},
        {QStringLiteral("source"), logSourceName(fields.source)},
        {QStringLiteral("message"), fields.message},
    };
    if (fields.operation) {
        json.insert(QStringLiteral("operation"), *fields.operation);
    }
    if (fields.correlation) {
        json.insert(QStringLiteral("correlation"), *fields.correlation);
    }
    if (fields.stack) {
        json.insert(QStringLiteral("stack"), *fields.stack);
    }
    if (fields.retained) {
        json.insert(QStringLiteral("retained"), true);
    }
    return json;
}

// Reads as local time, upper-case level, [source], operation, #correlation and message, with
// absent parts skipped; a stack follows on its own lines. The JSON forms carry UTC instead.
QString AppLogEntry::text() const {
    const auto& fields = body_->fields;
    QString line = fields.at.toIsoLocal() + QLatin1Char(' ') +
                   logSeverityName(fields.level).toUpper() + QStringLiteral(" [") +
                   logSourceName(fields.source) + QLatin1Char(']');
    if (fields.operation) {
        line += QLatin1Char(' ') + *fields.operation;
    }
    if (fields.correlation) {
        line += QStringLiteral(" #") + *fields.correlation;
    }
    line += QLatin1Char(' ') + fields.message;
    if (fields.stack) {
        line += QLatin1Char('\n') + *fields.stack;
    }
    return line;
}

}  // namespace nembra
