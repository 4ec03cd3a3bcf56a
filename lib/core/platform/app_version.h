#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "lib/core/time/timer_source.h"

namespace nembra {

// The application's version texts as the platform reports them, for the settings screen and the
// diagnostics report. Either text may be "unavailable".
class AppVersion {
public:
    static inline const QString kUnavailable = QStringLiteral("unavailable");

    // What the platform's package information says, unchecked.
    struct PackageInfo {
        QString version;
        QString buildNumber;
    };
    // Asks the platform for its package information; may throw or never answer.
    using PackageInfoSource = std::function<QCoro::Task<PackageInfo>()>;

    AppVersion(QString version, QString buildNumber);

    // Both texts "unavailable": stands in until a load has completed.
    static AppVersion unavailable();

    // Keeps each text only when it looks like a version ("1.4.2", "57", "2.0.0-rc1+5").
    static AppVersion fromPackageInfo(const PackageInfo& info);

    // The host program's application version and its "buildNumber" application property.
    [[nodiscard]] static QCoro::Task<PackageInfo> applicationPackageInfo();

    // Asks `source` and waits at most 2 s. Never fails: a failure or a time-out gives
    // unavailable().
    [[nodiscard]] static QCoro::Task<AppVersion> load(
        TimerSource& timers, PackageInfoSource source = applicationPackageInfo);

    const QString& version() const { return version_; }
    const QString& buildNumber() const { return buildNumber_; }

    // The text shown to the user, e.g. "Version 1.4.2 (build 57)".
    QString label() const;

    // "version" then "build", both as they stand.
    QList<std::pair<QString, QString>> toJson() const;

    bool operator==(const AppVersion&) const = default;

private:
    QString version_;
    QString buildNumber_;
};

}  // namespace nembra
