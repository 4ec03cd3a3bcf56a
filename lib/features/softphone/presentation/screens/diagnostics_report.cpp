/*
 * Builds one indented JSON text from a journal, version data and connection state, passing string
 * values through a function the caller supplies. `diagnosticsReport` first merges the parts into a
 * single object, then `ReportWriter` walks it recursively and appends to one string. `QJsonObject`
 * keeps its keys alphabetically, so the reading order is applied while writing and the order of
 * the inserts has no effect on it.
 */
#include "lib/features/softphone/presentation/screens/diagnostics_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "lib/core/diagnostics/compact_json_writer.h"

namespace nembra {
namespace {

// Every key of the report in the order it is written within its object; no object holds two
// keys whose relative order differs elsewhere, so one list ranks them all. Keys not listed
// follow the listed ones, alphabetically.
const QStringList& keyOrder() {
    static const QStringList order{
        // The report, the log's report and the journal.
        "format", "app", "platform", "version", "build", "mode", "runtimeVersion", "captureEnabled",
        "verbosity", "captureStartedAt", "persistence", "droppedEntries", "retention", "entries",
        "previousLaunch", "events", "generatedAt", "connection", "troubleshooting",
        // Retention.
        "policy", "maxAgeDays", "timelineEntryLimit", "timelineByteLimit", "eventEntryLimit",
        "oldestAvailableAt", "newestAvailableAt", "timelineEvictionsThisRun",
        "timelineExpirationsThisRun", "coalescedEntriesThisRun", "droppedEntriesMeaning",
        // Log entries and journal events.
        "at", "session", "sequence", "level", "source", "event", "result", "state", "httpStatus",
        "message", "operation", "correlation", "stack", "retained",
        // Connection.
        "status", "networkAvailable", "sleeping", "connectionStale", "registrationStatusCode",
        "registration", "transport", "api"};
    return order;
}

QStringList orderedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    const QStringList& order = keyOrder();
    // `keys` arrives in alphabetical order and unlisted keys share one rank after the last listed
    // key, so the stable sort leaves them alphabetical: alpha, app, build, zeta becomes app,
    // build, alpha, zeta.
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const qsizetype left = order.indexOf(a);
        const qsizetype right = order.indexOf(b);
        return (left < 0 ? order.size() : left) < (right < 0 ? order.size() : right);
    });
    return keys;
}

// Appends to `out_` with two spaces of indentation per level. The callback is held by reference,
// so it must outlive the writer.
class ReportWriter {
public:
    explicit ReportWriter(const std::function<QString(const QString&)>& clean) : clean_(clean) {}

    void write(const QJsonValue& value, int depth) {
        switch (value.type()) {
            case QJsonValue::Object:
                writeObject(value.toObject(), depth);
                break;
            case QJsonValue::Array:
                writeArray(value.toArray(), depth);
                break;
            case QJsonValue::String:
                // The callback runs before quoting, so it gets the plain text and its result is
                // what gets escaped.
                out_ += jsonStringLiteral(clean_(value.toString()));
                break;
            default:
                // Numbers, booleans and null take Qt's own spelling. A `QJsonDocument` holds only
                // an array or an object, so the value is wrapped in an array and the brackets are
                // cut off again: `[5]` becomes `[5`, then `5`.
                out_ += QString::fromUtf8(QJsonDocument(QJsonArray{value})
                                              .toJson(QJsonDocument::Compact)
                                              .chopped(1)
                                              .mid(1));
        }
    }

    QString take() { return std::move(out_); }

private:
    void writeObject(const QJsonObject& object, int depth) {
        if (object.isEmpty()) {
            out_ += QStringLiteral("{}");
            return;
        }
        out_ += QLatin1Char('{');
        bool first = true;
        for (const QString& key : orderedKeys(object)) {
            // The separator is written ahead of the member, so no comma follows the last one.
            out_ += first ? QStringLiteral("\n") : QStringLiteral(",\n");
            first = false;
            indent(depth + 1);
            out_ += jsonStringLiteral(key) + QStringLiteral(": ");
            write(object.value(key), depth + 1);
        }
        out_ += QLatin1Char('\n');
        // Back at the object's own depth, so the closing brace lines up with the line that opened
        // it.
        indent(depth);
        out_ += QLatin1Char('}');
    }

    void writeArray(const QJsonArray& array, int depth) {
        if (array.isEmpty()) {
            out_ += QStringLiteral("[]");
            return;
        }
        out_ += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue& item : array) {
            out_ += first ? QStringLiteral("\n") : QStringLiteral(",\n");
            first = false;
            indent(depth + 1);
            write(item, depth + 1);
        }
        out_ += QLatin1Char('\n');
        indent(depth);
        out_ += QLatin1Char(']');
    }

    void indent(int depth) { out_ += QString(2 * depth, QLatin1Char(' ')); }

    const std::function<QString(const QString&)>& clean_;
    QString out_;
};

}  // namespace

QString diagnosticsReport(const DiagnosticsReportParts& parts,
                          const std::function<QString(const QString&)>& clean) {
    // A journal that does not parse, or is not an object, yields an empty object here, and the
    // report still carries the parts added below.
    QJsonObject report = QJsonDocument::fromJson(parts.journal.toUtf8()).object();
    for (const auto& [key, value] : parts.version.toJson()) {
        // `insert` replaces an equal key, so version data wins over the journal, and the three
        // inserts below win over both.
        report.insert(key, value);
    }
    report.insert(QStringLiteral("generatedAt"), parts.generatedAt.toIsoUtc());
    report.insert(QStringLiteral("connection"), parts.connection);
    report.insert(QStringLiteral("troubleshooting"), parts.troubleshooting);
    ReportWriter writer(clean);
    writer.write(report, 0);
    return writer.take();
}

QString diagnosticsReportFileName(const LogTimestamp& now) {
    // Windows does not allow colons in file names, so a time such as 10:20:30 is written as
    // 10-20-30.
    return QStringLiteral("nembra-diagnostics-") +
           now.toIsoUtc().replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral(".json");
}

}  // namespace nembra
