/*
 * Journal records are converted to JSON and back. `toJson` writes the fields that are set;
 * `validatedEvents` reads a whole decoded file and passes elements to `validatedRecord`, which
 * rejects one without a usable event and time but handles the optional fields one by one. Both
 * directions must use the same key names, or a field is lost on reading.
 */
#include "lib/core/diagnostics/diagnostic_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "lib/core/diagnostics/json_text_form.h"

namespace nembra {
namespace {

std::optional<DiagnosticRecord> validatedRecord(const QJsonValue& element) {
    if (!element.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    const auto event = diagnosticEventFromName(object.value(QLatin1String("event")).toString());
    const QJsonValue at = object.value(QLatin1String("at"));
    const auto parsedAt = at.isString() ? LogTimestamp::parseIso(at.toString()) : std::nullopt;
    if (!event || !parsedAt) {
        return std::nullopt;
    }
    DiagnosticRecord record{*parsedAt, *event};
    record.result = diagnosticResultFromName(object.value(QLatin1String("result")).toString());
    record.state = diagnosticStateFromName(object.value(QLatin1String("state")).toString());
    const QJsonValue status = object.value(QLatin1String("httpStatus"));
    // The range is checked on the 64-bit value before the cast: 4294967496 would otherwise narrow
    // to 200.
    if (isJsonInteger(status) && isReportableHttpStatus(status.toInteger())) {
        record.httpStatus = static_cast<int>(status.toInteger());
    }
    const QJsonValue duration = object.value(QLatin1String("durationMs"));
    // An out-of-range duration is pulled to the nearest limit, not dropped: -5 becomes 0 and
    // 90000000 becomes 86400000.
    if (isJsonInteger(duration)) {
        record.durationMs =
            std::clamp<qint64>(duration.toInteger(), 0, DiagnosticRecord::kMaxDurationMs);
    }
    return record;
}

}  // namespace

bool isReportableHttpStatus(qint64 status) {
    return status >= 100 && status <= 599;
}

OrderedJson DiagnosticRecord::toJson() const {
    OrderedJson::Object members{
        {QStringLiteral("at"), at.toIsoUtc()},
        {QStringLiteral("event"), diagnosticEventName(event)},
    };
    if (result) {
        members.emplace_back(QStringLiteral("result"), diagnosticResultName(*result));
    }
    if (state) {
        members.emplace_back(QStringLiteral("state"), diagnosticStateName(*state));
    }
    if (httpStatus) {
        members.emplace_back(QStringLiteral("httpStatus"), *httpStatus);
    }
    if (durationMs) {
        members.emplace_back(QStringLiteral("durationMs"), *durationMs);
    }
    return members;
}

QList<DiagnosticRecord> DiagnosticRecord::validatedEvents(const QJsonValue& decoded,
                                                          qsizetype limit) {
    const QJsonValue events = decoded.toObject().value(QLatin1String("events"));
    if (!decoded.isObject() || !events.isArray()) {
        return {};
    }
    const QJsonArray elements = events.toArray();
    QList<DiagnosticRecord> records;
    // The window is cut before validation. With five elements and a limit of 3, indexes 2 to 4 are
    // read; if one of them is malformed, two records come back and no earlier one fills the gap. A
    // limit of 0 starts at the end and gives an empty list.
    for (qsizetype i = std::max<qsizetype>(0, elements.size() - limit); i < elements.size(); ++i) {
        if (auto record = validatedRecord(elements.at(i))) {
            records.append(*record);
        }
    }
    return records;
}

}  // namespace nembra
