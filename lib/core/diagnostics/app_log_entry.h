#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/log_source.h"
#include "lib/core/diagnostics/log_timestamp.h"

namespace nembra {

struct AppLogEntryFields {
    LogTimestamp at;
    QString session;
    qint64 sequence = 0;
    LogSeverity level = LogSeverity::info;
    LogSource source = LogSource::app;
    QString message;
    std::optional<QString> operation;
    std::optional<QString> correlation;
    std::optional<QString> stack;
    bool retained = false;
};

// One stored line of the troubleshooting log. Immutable; copies share one body, so one entry can
// sit in several tails at once and its JSON text is built only once.
class AppLogEntry {
public:
    explicit AppLogEntry(AppLogEntryFields fields);

    const LogTimestamp& at() const { return body_->fields.at; }
    const QString& session() const { return body_->fields.session; }
    qint64 sequence() const { return body_->fields.sequence; }
    LogSeverity level() const { return body_->fields.level; }
    LogSource source() const { return body_->fields.source; }
    const QString& message() const { return body_->fields.message; }
    const std::optional<QString>& operation() const { return body_->fields.operation; }
    const std::optional<QString>& correlation() const { return body_->fields.correlation; }
    const std::optional<QString>& stack() const { return body_->fields.stack; }
    bool retained() const { return body_->fields.retained; }

    // Compact JSON, keys in a fixed order, UTF-8; this is the entry's line in the files.
    const QByteArray& encoded() const { return body_->encoded; }
    // Bytes of `encoded` plus the line feed that ends it in a file. The log's byte limits count
    // this value.
    qint64 byteLength() const { return body_->encoded.size() + 1; }

    // The same content as `encoded`, as a JSON object (Qt's objects do not keep key order).
    QJsonObject toJson() const;

    // The human one-line form: local time, severity, source, operation, correlation, message and
    // the stack on the following lines.
    QString text() const;

    // The key that identifies an entry across runs.
    bool sameEntryAs(const AppLogEntry& other) const {
        return sequence() == other.sequence() && session() == other.session();
    }

private:
    struct Body {
        AppLogEntryFields fields;
        QByteArray encoded;
    };
    std::shared_ptr<const Body> body_;
};

}  // namespace nembra
