#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/diagnostics/app_log_entry.h"
#include "lib/core/diagnostics/log_failure.h"
#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/log_source.h"
#include "lib/core/diagnostics/log_tail.h"
#include "lib/core/diagnostics/log_timestamp.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

class AppLogFileStore;

// What a log line carries besides its severity, source and message.
struct LogDetails {
    LogFailure error;                      // appended to the message as ": " and its text
    std::optional<QString> stackTrace;     // cut to 8192 code units
    std::optional<QString> operation;      // "file_base.method", cut to 120 code units
    std::optional<QString> correlationId;  // a call id; only its pseudonym is stored
    bool essential = false;                // stored whatever the capture settings say
    bool retain = false;                   // kept in the event tail
};

struct CaptureChange {
    std::optional<bool> enabled;
    std::optional<LogSeverity> level;
};

// How a save ended. The log never throws towards its callers; this says whether what was
// asked for reached the disk.
enum class LogSaveResult {
    saved,       // everything pending is on disk (or there was nothing to write)
    memoryOnly,  // no troubleshooting folder is in use, nothing was written
    failed,      // the disk refused; the unwritten entries stay queued for the next save
};

// The troubleshooting log every part of the application writes through. It keeps the newest
// entries in bounded in-memory tails, saves them to the troubleshooting folder so they survive
// restarts for up to 7 days, and offers them as a list and as a support report.
//
// One instance per process, owned by the composition root. All calls come from the event loop.
// Views connect to `changed`, which fires at most once per 150 ms, and then read the state.
class AppLog : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kTimelineEntryLimit = 2000;
    static constexpr qint64 kTimelineByteLimit = 2'097'152;
    static constexpr qsizetype kTailEntryLimit = 200;  // error and event tails
    static constexpr qint64 kTailByteLimit = 524'288;
    static constexpr qsizetype kPendingEntryLimit = 2000;
    static constexpr qint64 kPendingByteLimit = 2'097'152;
    static constexpr int kMaxAgeDays = 7;
    static constexpr int kOperationLimit = 120;
    static constexpr int kStackLimit = 8192;
    static constexpr qsizetype kMaxProbeKeys = 64;
    static constexpr std::chrono::seconds kProbeWindow{30};
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    static constexpr std::chrono::milliseconds kNotifyDelay{150};

    // 16 lower-case hexadecimal digits from a cryptographically secure source. The composition
    // root builds the redactor with one of these as its salt; the salt is the log's session id.
    static QString newSessionId();

    // `applicationDataFolder` is the user's per-application data folder; the files go to its
    // "diagnostics/troubleshooting" subfolder once `start` has run. An empty path keeps the log in
    // memory only.
    AppLog(Clock& clock, TimerSource& timers, LogRedactor& redactor, QString applicationDataFolder,
           QObject* parent = nullptr);
    ~AppLog() override;

    // Stores at most one entry; never fails and never blocks. Detail severities (trace, debug,
    // info) are dropped unless `essential` or detailed capture admits them.
    void write(LogSeverity severity, LogSource source, const QString& message,
               const LogDetails& details = {});
    // "Operation failed" at error severity with the failure and operation.
    void error(LogSource source, const QString& operation, const LogFailure& failure,
               std::optional<QString> stackTrace = std::nullopt);
    // One network-probe failure of the media engine; repeats of one key are folded into a count.
    void writeNetworkProbe(const QString& key, const QString& message);

    // Drops entries older than 7 days, then lists the tails' entries once each, oldest first.
    QList<AppLogEntry> entries();
    // The log's part of the support report.
    QJsonObject report();

    LogSaveResult setCapture(CaptureChange change);
    // Called after every capture change and once when start has finished. No removal.
    void addCaptureListener(std::function<void()> listener);

    // Reads the settings and the entries of earlier runs, then saves from then on. Runs once.
    void start();
    // Writes the pending entries and changed settings now.
    LogSaveResult flush();
    // Empties the tails and deletes the log files; the settings file stays.
    LogSaveResult clear();

    const QString& session() const { return session_; }
    LogRedactor& redactor() { return redactor_; }
    bool captureEnabled() const { return captureEnabled_; }
    LogSeverity verbosity() const { return verbosity_; }
    const std::optional<LogTimestamp>& captureStartedAt() const { return captureStartedAt_; }
    // The settings file asks the views to run without animations; kept when the file is
    // rewritten.
    bool reducedMotion() const { return reducedMotion_; }
    qint64 droppedEntries() const { return droppedEntries_; }
    qint64 timelineEvictions() const { return timelineEvictions_; }
    qint64 expiredEntries() const { return expiredEntries_; }
    qint64 coalescedEntries() const { return coalescedEntries_; }
    // Start has finished, successfully or not.
    bool isStarted() const { return started_; }
    // A troubleshooting folder is in use and the last disk work on it succeeded.
    bool isPersistent() const;
    // The troubleshooting folder the log uses or would use; empty for a memory-only log.
    QString troubleshootingFolder() const;

signals:
    void changed();

private:
    struct RepeatedProbe {
        LogTimestamp since;
        QString sample;
        qint64 count = 0;
    };

    bool admits(LogSeverity severity, bool essential) const;
    void store(LogSeverity severity, LogSource source, const QString& message,
               const LogDetails& details);
    void append(const AppLogEntry& entry);
    void addPending(const AppLogEntry& entry);
    void flushRepeat(RepeatedProbe& probe);
    void flushRepeats();
    void expireTails();
    void captureChanged();
    void scheduleNotification();
    void scheduleSave();
    void loadSettings(const AppLogFileStore& store);
    void rebuildTails(const std::vector<AppLogEntry>& loaded);
    bool saveBody();
    void diskStepFinished(bool succeeded);
    LogTimestamp now() const;

    Clock& clock_;
    TimerSource& timers_;
    LogRedactor& redactor_;
    QString session_;
    QString applicationDataFolder_;

    LogTail timeline_{kTimelineEntryLimit, kTimelineByteLimit};
    LogTail errors_{kTailEntryLimit, kTailByteLimit};
    LogTail events_{kTailEntryLimit, kTailByteLimit};
    LogTail pending_{kPendingEntryLimit, kPendingByteLimit};

    // Probe keys (pseudonyms) in insertion order with their counting windows.
    std::vector<std::pair<QString, RepeatedProbe>> repeats_;

    qint64 sequence_ = 0;
    qint64 timelineEvictions_ = 0;
    qint64 expiredEntries_ = 0;
    qint64 coalescedEntries_ = 0;
    qint64 droppedEntries_ = 0;

    bool captureEnabled_ = false;
    LogSeverity verbosity_ = LogSeverity::debug;
    std::optional<LogTimestamp> captureStartedAt_;
    bool reducedMotion_ = false;
    std::vector<std::function<void()>> captureListeners_;

    std::unique_ptr<AppLogFileStore> fileStore_;  // none: memory only
    bool starting_ = false;
    bool started_ = false;
    bool settingsDirty_ = false;
    bool tailFilesDirty_ = false;
    bool lastDiskStepFailed_ = false;
    std::unique_ptr<TimerHandle> saveTimer_;
    std::unique_ptr<TimerHandle> notifyTimer_;
};

}  // namespace nembra
