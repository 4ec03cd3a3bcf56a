#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nembra {

// File steps that never follow a symbolic link, for folders that other users could reach.
// Failures are thrown as std::system_error with the path in the text.

// Creates `path` with mode 0700 if it is missing (its parents as needed); an existing `path` must
// be a real folder, not a link, owned by this user.
void ensurePrivateFolder(const QString& path);

// The content of the regular file at `path` when it has exactly `expectedSize` bytes; none when
// it is missing, a link, not a regular file or of another size.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 expectedSize);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees the old file or the whole new one, and a link at `path` is replaced, not followed.
void replaceFile(const QString& path, const QByteArray& bytes);

}  // namespace nembra
