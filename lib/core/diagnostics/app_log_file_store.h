#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "lib/core/diagnostics/app_log_entry.h"
#include "lib/core/diagnostics/log_tail.h"

namespace nembra {

// The troubleshooting folder on disk: the settings file, up to four rotating timeline files and
// the error and event files, which are rewritten whole. Every method does its work at once and
// tells whether the disk took it; none throws.
class AppLogFileStore {
public:
    static constexpr qint64 kFileByteLimit = 524'288;
    static constexpr qint64 kSettingsByteLimit = 4096;
    static constexpr int kTimelineFileCount = 4;

    static inline const QString kSettingsFile = QStringLiteral("settings.json");
    static inline const QString kErrorsFile = QStringLiteral("errors.jsonl");
    static inline const QString kEventsFile = QStringLiteral("events.jsonl");
    static QString timelineFile(int number);  // "timeline-<number>.jsonl", 0 the newest

    explicit AppLogFileStore(QString folder) : folder_(std::move(folder)) {}

    const QString& folder() const { return folder_; }
    QString path(const QString& fileName) const;

    bool createFolder() const;

    // The settings file's content; none when it is missing, unreadable or 4096 bytes or more.
    std::optional<QByteArray> readSettings() const;
    bool writeSettings(const QByteArray& content) const;

    // The lines of the timeline files (oldest first), then of the error and event files. A file
    // over the size limit or last modified before `oldestKept` is deleted instead of read. None
    // when a file cannot be read or deleted.
    std::optional<std::vector<QByteArray>> readStoredLines(const QDateTime& oldestKept) const;

    struct AppendResult {
        std::size_t written = 0;  // entries of the batch that are on disk
        bool succeeded = true;
    };
    // Appends one line per entry to the newest timeline file, rotating the files first whenever
    // a line would take that file past the size limit.
    AppendResult appendToTimeline(const std::vector<AppLogEntry>& batch) const;

    // Replaces the file with the tail's entries, oldest first, one per line, no final line feed.
    bool writeTail(const QString& fileName, const LogTail& tail) const;

    // Deletes the timeline, error and event files and any temporary files of theirs.
    bool deleteLogFiles() const;

private:
    bool appendBytes(const QByteArray& bytes) const;
    bool rotateTimeline() const;
    bool replaceFile(const QString& fileName, const QByteArray& content) const;

    QString folder_;
};

}  // namespace nembra
