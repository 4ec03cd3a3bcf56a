/*
 * Keeps log lines in a small set of files and reports each disk failure as a false or empty
 * result. New entries are appended to timeline file 0, and when it is full the files move up one
 * number and the last is deleted. The error, event and settings files are instead replaced as a
 * whole. Reading goes from the highest timeline number down, so lines come back in the order they
 * were appended. The object holds just the folder path, so file sizes are asked from the disk
 * again on each call.
 */
#include "lib/core/diagnostics/app_log_file_store.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <system_error>

#include "lib/core/platform/private_files.h"

namespace nembra {
namespace {

// Splits at line feed, carriage return, or the pair; those bytes never occur inside a UTF-8
// sequence, so splitting the raw bytes is safe.
void splitLines(const QByteArray& content, std::vector<QByteArray>& lines) {
    // "a\r\nb\n\nc" gives "a", "b", "" and "c": the pair counts as one end, an empty line is kept,
    // and the last piece needs no line end.
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c != '\n' && c != '\r') {
            continue;
        }
        lines.push_back(content.mid(start, i - start));
        if (c == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < content.size()) {
        lines.push_back(content.mid(start));
    }
}

// flush() hands Qt's buffer to the system and fsync() has the system write it to the device;
// without the first, fsync could miss bytes still held in the QFile.
bool syncToDisk(QFile& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}

}  // namespace

QString AppLogFileStore::timelineFile(int number) {
    return QStringLiteral("timeline-%1.jsonl").arg(number);
}

QString AppLogFileStore::path(const QString& fileName) const {
    return folder_ + QLatin1Char('/') + fileName;
}

bool AppLogFileStore::createFolder() const {
    try {
        // The log's folder and the one it sits in are the user's alone.
        ensurePrivateFolder(QFileInfo(folder_).absolutePath());
        ensurePrivateFolder(folder_);
        // Files already in the folder are handled as well. A system_error at one entry ends the
        // walk, and the entries after it stay as they were.
        for (const FolderEntry& entry : listFolder(folder_)) {
            restrictToOwner(entry.path);
        }
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::optional<QByteArray> AppLogFileStore::readSettings() const {
    QFile file(path(kSettingsFile));
    if (!file.exists() || file.size() >= kSettingsByteLimit || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool AppLogFileStore::writeSettings(const QByteArray& content) const {
    return replaceFile(kSettingsFile, content);
}

std::optional<std::vector<QByteArray>> AppLogFileStore::readStoredLines(
    const QDateTime& oldestKept) const {
    QStringList names;
    for (int number = kTimelineFileCount - 1; number >= 0; --number) {
        names << timelineFile(number);
    }
    names << kErrorsFile << kEventsFile;

    // Nothing is merged here: an entry held by several files comes back once for each. On a
    // failure the lines gathered so far are dropped.
    std::vector<QByteArray> lines;
    for (const auto& name : names) {
        const QFileInfo info(path(name));
        if (!info.exists()) {
            continue;
        }
        if (info.size() > kFileByteLimit || info.lastModified() < oldestKept) {
            if (!QFile::remove(info.filePath())) {
                return std::nullopt;
            }
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        splitLines(file.readAll(), lines);
    }
    return lines;
}

// Entries are collected and written in one go per file, so a batch that fits costs one sync. With
// file 0 at 524,000 bytes and entries of 200 and 300 bytes, the first brings it to 524,200; the
// second would reach 524,500, so the first is written, the files rotate and the second starts a
// new file at size 300.
AppLogFileStore::AppendResult AppLogFileStore::appendToTimeline(
    const std::vector<AppLogEntry>& batch) const {
    AppendResult result;
    const QFileInfo newest(path(timelineFile(0)));
    qint64 size = newest.exists() ? newest.size() : 0;
    QByteArray collected;
    std::size_t collectedCount = 0;
    for (const auto& entry : batch) {
        // An empty file takes its first entry whatever its length, since rotating would gain no
        // room.
        if (size > 0 && size + entry.byteLength() > kFileByteLimit) {
            if (!collected.isEmpty() && !appendBytes(collected)) {
                result.succeeded = false;
                return result;
            }
            // Counted only after the append succeeded, and before the rotation, so a failed
            // rotation still reports these entries as written.
            result.written += collectedCount;
            collected.clear();
            collectedCount = 0;
            if (!rotateTimeline()) {
                result.succeeded = false;
                return result;
            }
            size = 0;
        }
        collected += entry.encoded();
        collected += '\n';
        ++collectedCount;
        size += entry.byteLength();
    }
    if (!collected.isEmpty() && !appendBytes(collected)) {
        result.succeeded = false;
        return result;
    }
    result.written += collectedCount;
    return result;
}

bool AppLogFileStore::writeTail(const QString& fileName, const LogTail& tail) const {
    QByteArray content;
    content.reserve(tail.bytes());
    for (const auto& entry : tail.entries()) {
        // An encoded entry is never empty, so empty content means that this is the first one.
        if (!content.isEmpty()) {
            content += '\n';
        }
        content += entry.encoded();
    }
    return replaceFile(fileName, content);
}

// The settings file is left alone. A missing file counts as deleted; the first failure stops the
// loop with the later files still there.
bool AppLogFileStore::deleteLogFiles() const {
    QStringList names;
    for (int number = 0; number < kTimelineFileCount; ++number) {
        names << timelineFile(number);
    }
    names << kErrorsFile << QStringLiteral("errors.tmp") << kEventsFile
          << QStringLiteral("events.tmp");
    for (const auto& name : names) {
        QFile file(path(name));
        if (file.exists() && !file.remove()) {
            return false;
        }
    }
    return true;
}

// The permissions apply when opening creates the file, as after a rotation. A short write or a
// failed sync counts as failure.
bool AppLogFileStore::appendBytes(const QByteArray& bytes) const {
    QFile file(path(timelineFile(0)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    return file.write(bytes) == bytes.size() && syncToDisk(file);
}

// Works from the highest number down because QFile::rename doesn't overwrite: 3 is deleted, then 2
// becomes 3, 1 becomes 2 and 0 becomes 1. A gap left by an earlier failure is skipped.
bool AppLogFileStore::rotateTimeline() const {
    for (int number = kTimelineFileCount - 1; number >= 0; --number) {
        const QString from = path(timelineFile(number));
        if (!QFileInfo::exists(from)) {
            continue;
        }
        const bool moved = number == kTimelineFileCount - 1
                               ? QFile::remove(from)
                               : QFile::rename(from, path(timelineFile(number + 1)));
        if (!moved) {
            return false;
        }
    }
    return true;
}

bool AppLogFileStore::replaceFile(const QString& fileName, const QByteArray& content) const {
    // Written beside the target, flushed and renamed over it: a crash or a full disk never
    // leaves a half-written or emptied file.
    try {
        // The qualifier is needed: inside the class the plain name means this method, which would
        // call itself.
        nembra::replaceFile(path(fileName), content);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace nembra
