#pragma once

#include <QJsonValue>
#include <QList>
#include <optional>

#include "lib/core/diagnostics/diagnostic_event.h"
#include "lib/core/diagnostics/log_timestamp.h"
#include "lib/core/diagnostics/ordered_json.h"

namespace nembra {

// One event of the diagnostics journal, as held in memory, saved and reported.
struct DiagnosticRecord {
    static constexpr qint64 kMaxDurationMs = 86'400'000;

    LogTimestamp at;
    DiagnosticEvent event = DiagnosticEvent::startup;
    std::optional<DiagnosticResult> result;
    std::optional<DiagnosticState> state;
    std::optional<int> httpStatus;     // only 100 to 599
    std::optional<qint64> durationMs;  // only carried over from earlier files

    // "at", "event", then "result", "state", "httpStatus" and "durationMs" when present.
    OrderedJson toJson() const;

    // The sound records of a decoded journal file ({"events": [...]}), at most the last
    // `limit` of its array; malformed elements are skipped and unknown keys dropped.
    static QList<DiagnosticRecord> validatedEvents(const QJsonValue& decoded, qsizetype limit);

    bool operator==(const DiagnosticRecord&) const = default;
};

bool isReportableHttpStatus(qint64 status);

}  // namespace nembra
