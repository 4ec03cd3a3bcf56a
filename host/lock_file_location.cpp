/*
 * Picks the folder for the lock file, creates it when missing and builds the file's path.
 * prepareForUser hands the two candidate folders to prepare, which leaves the disk work to
 * makeFolder. Exactly one of path and error is filled in the result; the lock file itself is not
 * created here.
 */
#include "host/lock_file_location.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace nembra::host {
namespace {

// Creates `folder` and its missing parents; only the last one is made private. Answers the
// system's error text, or nothing on success.
QString makeFolder(const QString& folder) {
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        return QStringLiteral("The folder %1 could not be created.").arg(parent);
    }
    // mkdir makes a single level, hence the mkpath before it, and sets the mode at creation.
    // EEXIST counts as success, so later launches reuse the folder.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("The folder %1 could not be created: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

}  // namespace

LockFileLocation LockFileLocation::prepare(const QString& runtimeFolder,
                                           const QString& dataFolder) {
    // The data folder stands in only for an empty runtime folder; when creation fails in the
    // runtime folder, the error is returned and the data folder is not tried.
    const QString base = runtimeFolder.isEmpty() ? dataFolder : runtimeFolder;
    if (base.isEmpty()) {
        return {{}, QStringLiteral("There is no folder for the lock file.")};
    }
    const QString folder = QDir(base).filePath(QStringLiteral("nembra"));
    if (QString error = makeFolder(folder); !error.isEmpty()) {
        return {{}, std::move(error)};
    }
    return {QDir(folder).filePath(QStringLiteral("instance.lock")), {}};
}

LockFileLocation LockFileLocation::prepareForUser() {
    return prepare(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                   QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

}  // namespace nembra::host
