/*
 * Guards against a second running copy with a non-blocking flock on a file that stays open. The
 * descriptor is the lock: moves hand it on, and whichever object ends up with it closes it.
 * Failures come back as values, with contention kept apart from system errors.
 */
#include "host/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <utility>

namespace nembra::host {

QString LockError::description() const {
    if (kind == Kind::alreadyRunning) {
        return QStringLiteral("alreadyRunning");
    }
    return QStringLiteral("unavailable(%1)").arg(errorNumber);
}

SingleInstanceLock::Result SingleInstanceLock::take(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process ends.
    const int descriptor =
        ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return LockError::unavailable(errno);
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return SingleInstanceLock(descriptor);
    }
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    ::close(descriptor);
    if (failure == EWOULDBLOCK) {
        return LockError::alreadyRunning();
    }
    return LockError::unavailable(failure);
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // A lock already held is dropped before the other is taken over.
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

}  // namespace nembra::host
