#pragma once

#include <QString>

namespace nembra::host {

// Where the single-instance lock file lives: "instance.lock" in a private "nembra" folder of the
// user's runtime folder, or of the application's data folder when there is no runtime folder.
struct LockFileLocation {
    // The lock file's path; empty when the folder could not be made.
    QString path;
    // Why the folder could not be made, for the start-up failure message.
    QString error;

    // Makes the folder (mode 0700, with any missing parents) when it is missing.
    // `runtimeFolder` is $XDG_RUNTIME_DIR, possibly empty.
    static LockFileLocation prepare(const QString& runtimeFolder, const QString& dataFolder);
    // The same for this process's environment.
    static LockFileLocation prepareForUser();
};

}  // namespace nembra::host
