#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace nembra {

// File steps that never follow a symbolic link, for folders that other users could reach.
// Failures are thrown as std::system_error with the path in the text.

// Creates `path` with mode 0700 if it is missing (its parents as needed); an existing `path` must
// be a real folder, not a link, owned by this user, and is narrowed to 0700.
void ensurePrivateFolder(const QString& path);

// Narrows the regular file at `path` to mode 0600; nothing there, or a link, is left alone.
void restrictToOwner(const QString& path);

// The content of the regular file at `path` when it has exactly `expectedSize` bytes; none when
// it is missing, a link, not a regular file or of another size.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 expectedSize);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees the old file or the whole new one, and a link at `path` is replaced, not followed.
void replaceFile(const QString& path, const QByteArray& bytes);

// Creates a new folder in `parent` named `prefix` plus a unique suffix, with mode 0700.
QString createUniqueFolder(const QString& parent, const QString& prefix);

// Writes `bytes` to the new file `path` (mode 0600; fails when anything is there already) and
// flushes it to disk.
void writeNewFile(const QString& path, const QByteArray& bytes);

// One direct entry of a folder, as the entry itself says (a link is a link, not its target).
struct FolderEntry {
    QString name;
    QString path;
    bool isFolder = false;  // a real folder, not a link to one
    bool isLink = false;
    bool ownedByUser = false;
    QDateTime modified;
};

// The direct entries of `folder` without "." and "..", in listing order.
std::vector<FolderEntry> listFolder(const QString& folder);
// The entry at `path` itself; none when nothing is there.
std::optional<FolderEntry> inspect(const QString& path);

// Deletes `path` and, for a real folder, everything below it; links are removed, never
// followed. Nothing at `path` is not an error.
void removeTree(const QString& path);

}  // namespace nembra
