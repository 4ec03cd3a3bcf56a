#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/diagnostics/diagnostic_event.h"
#include "lib/core/diagnostics/diagnostic_record.h"
#include "lib/core/platform/app_version.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

class AppLog;

// What a journal event carries besides its kind; each part only when given.
struct DiagnosticDetails {
    std::optional<DiagnosticResult> result;
    std::optional<DiagnosticState> state;
    std::optional<int> httpStatus;  // kept in the record only within 100 to 599
};

// A short journal of the milestones of one launch, kept apart from the troubleshooting log. It
// saves one small JSON file per launch and keeps the newest earlier file as the previous launch,
// so a support report shows this launch and the one before it even with detailed capture off.
// Every recorded event is also an essential line of the log.
//
// One instance per process, owned by the composition root. All calls come from the event loop.
// No operation passes a failure on: a failed start leaves the journal in memory only; a failed
// write (a full disk) keeps it in memory and tries again every kRetryDelay, leaving the saved
// file as it was. Files are the user's alone (folder 0700, files 0600).
class AppDiagnostics {
public:
    static constexpr qsizetype kEventLimit = 256;
    static constexpr qint64 kFileByteLimit = 131'072;
    static constexpr int kMaxAgeDays = 7;
    static constexpr int kEarlierFilesKept = 5;
    static constexpr std::chrono::milliseconds kSaveDelay{250};
    static constexpr std::chrono::milliseconds kRetryDelay{30'000};

    // The journal files go to the "diagnostics" subfolder of `applicationDataFolder` once `start`
    // has run; an empty path keeps the journal in memory only. `processId` and the clock's time
    // at start name this launch's file.
    AppDiagnostics(Clock& clock, TimerSource& timers, AppLog& log, QString applicationDataFolder,
                   qint64 processId,
                   AppVersion::PackageInfoSource packageInfo = AppVersion::applicationPackageInfo);
    ~AppDiagnostics();

    AppDiagnostics(const AppDiagnostics&) = delete;
    AppDiagnostics& operator=(const AppDiagnostics&) = delete;

    // Never fails. Saved within 250 ms once the journal has started.
    void record(DiagnosticEvent event, const DiagnosticDetails& details = {});

    // Loads the version texts, tidies and reads the earlier files, then names and writes this
    // launch's file. Runs once; every call waits for that same run.
    [[nodiscard]] QCoro::Task<> start();
    // Completes when the file holds every event recorded so far, or at once without a file.
    [[nodiscard]] QCoro::Task<> flush();
    // Writes the file at once, without waiting (the error path must not wait for the disk).
    void saveNow();
    // Drops the events of both launches and deletes the journal files; this launch's file is
    // written again, empty.
    [[nodiscard]] QCoro::Task<> clear();

    // The journal as indented JSON text. Does not save; callers flush first.
    QString report() const;

    const std::deque<DiagnosticRecord>& events() const { return events_; }
    const QList<DiagnosticRecord>& previousLaunch() const { return previous_; }
    // This launch's file; empty before start and after a failed start.
    const QString& file() const { return file_; }
    const AppVersion& appVersion() const { return appVersion_; }

    // "^diagnostics-\d+-\d+\.json$": the names of journal files.
    static bool isJournalFileName(const QString& name);

private:
    [[nodiscard]] QCoro::Task<> runStart();
    bool prepareFolder(const QString& folder);
    void readPreviousLaunch(const QString& path);
    void write();
    void deleteJournalFiles();
    void scheduleSave();

    Clock& clock_;
    TimerSource& timers_;
    AppLog& log_;
    QString folder_;
    qint64 processId_;
    AppVersion::PackageInfoSource packageInfo_;

    std::deque<DiagnosticRecord> events_;
    QList<DiagnosticRecord> previous_;
    QString file_;
    // The last write failed; the file holds an older version.
    bool unsaved_ = false;
    std::unique_ptr<TimerHandle> saveTimer_;
    AppVersion appVersion_ = AppVersion::unavailable();
    std::optional<QCoro::Task<>> starting_;
    Lifetime lifetime_;
};

}  // namespace nembra
