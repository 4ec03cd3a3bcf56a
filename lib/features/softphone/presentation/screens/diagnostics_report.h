#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "lib/core/diagnostics/log_timestamp.h"
#include "lib/core/platform/app_version.h"

namespace nembra {

// What the support report is made of besides the journal's own export.
struct DiagnosticsReportParts {
    QString journal;  // the journal's report text, a JSON object
    AppVersion version = AppVersion::unavailable();
    LogTimestamp generatedAt;
    QJsonObject connection;
    QJsonObject troubleshooting;  // the log's report
};

// The support report as JSON indented by two blanks: the journal's members with the version and
// build set in their places, then "generatedAt", "connection" and "troubleshooting". Every
// object keeps the report's documented key order; every string passes `clean` first, so a
// registered secret never leaves in it.
QString diagnosticsReport(const DiagnosticsReportParts& parts,
                          const std::function<QString(const QString&)>& clean);

// "nembra-diagnostics-" and the UTC time with each ":" as "-", then ".json".
QString diagnosticsReportFileName(const LogTimestamp& now);

}  // namespace nembra
