/*
 * Opens or creates a lock file and holds an flock on it for as long as the descriptor stays open;
 * a move hands both over.
 */
#include "lib/core/audio/lease_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <system_error>
#include <utility>

namespace nembra {

LeaseFile LeaseFile::acquire(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC matters for the lock: a program started by this process would otherwise inherit
    // the descriptor and keep the lock alive.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot open the lease " + native.toStdString());
    }
    // Owned before locking, so a failed lock closes the descriptor on the way out.
    LeaseFile lease(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot lock the lease " + native.toStdString());
    }
    return lease;
}

LeaseFile::LeaseFile(LeaseFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LeaseFile& LeaseFile::operator=(LeaseFile&& other) noexcept {
    if (this != &other) {
        close();
        // The source is left with -1, so its destructor does not release the lock.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LeaseFile::~LeaseFile() {
    close();
}

void LeaseFile::close() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

}  // namespace nembra
