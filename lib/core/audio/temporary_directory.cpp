/*
 * Reads the environment on each call; an unset, empty or dangling runtime path falls back to the
 * system's folder.
 */
#include "lib/core/audio/temporary_directory.h"

#include <QDir>
#include <QFileInfo>

namespace nembra {

QString privateTemporaryDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return QDir::cleanPath(runtime);
    }
    return QDir::tempPath();
}

}  // namespace nembra
