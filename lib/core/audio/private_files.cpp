/*
 * Creates folders and reads and replaces files with POSIX calls, so that a link in the last path
 * component is not followed and errors keep their errno. Reading answers an unsuitable file with
 * none, while creating and replacing throw std::system_error. New content is written beside its
 * target and renamed onto it, so a reader opening the path finds the old content or the new, not a
 * part.
 */
#include "lib/core/audio/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <system_error>
#include <utility>

namespace nembra {
namespace {

// The default argument reads errno at the call, before building the message can change it.
[[noreturn]] void fail(const char* what, const QString& path, int error = errno) {
    throw std::system_error(error, std::generic_category(),
                            std::string(what) + " " + QFile::encodeName(path).toStdString());
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up to the caller; the destructor then closes nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype written = 0;
    // write() may take less than it is offered: after 4 of 10 bytes, the next turn offers 6 from
    // offset 4.
    while (written < bytes.size()) {
        const ssize_t step =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (step < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path);
        }
        written += step;
    }
}

}  // namespace

void ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at a link itself, so a link to a folder is refused below with ENOTDIR.
    if (::lstat(native.constData(), &status) != 0) {
        if (errno != ENOENT) {
            fail("Cannot inspect", path);
        }
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent)) {
            fail("Cannot create", parent, EACCES);
        }
        // Another process may have made the folder since the first look; the second lstat lets the
        // checks below judge what is there now.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            fail("Cannot create", path);
        }
        if (::lstat(native.constData(), &status) != 0) {
            fail("Cannot inspect", path);
        }
    }
    if (!S_ISDIR(status.st_mode)) {
        fail("Not a folder:", path, ENOTDIR);
    }
    if (status.st_uid != ::geteuid()) {
        fail("Owned by another user:", path, EPERM);
    }
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 expectedSize) {
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;  // missing, or a link (ELOOP)
    }
    struct stat status {};
    // Asked of the open descriptor, so the file checked is the file read, even if the path changes
    // meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != expectedSize) {
        return std::nullopt;
    }
    QFile file;
    // The Descriptor still owns the handle, so QFile must not close it as well.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return std::nullopt;
    }
    QByteArray content = file.readAll();
    // The length may have changed between the check and the read.
    if (content.size() != expectedSize) {
        return std::nullopt;
    }
    return content;
}

void replaceFile(const QString& path, const QByteArray& bytes) {
    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file exclusively (no link is followed) with mode 0600.
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail("Cannot create a file beside", path);
    }
    // mkostemp has put the real suffix in place of the six X, so `pattern` now names the file.
    const QString temporary = QFile::decodeName(pattern);
    try {
        writeAll(fd.get(), bytes, temporary);
        // Flushed before the rename, so that the final name does not reach the disk ahead of the
        // content.
        if (::fsync(fd.get()) != 0) {
            fail("Cannot flush", temporary);
        }
        // Closed by hand to notice a late write error, which the destructor would ignore.
        if (::close(fd.release()) != 0) {
            fail("Cannot close", temporary);
        }
        if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
            fail("Cannot rename onto", path);
        }
    } catch (...) {
        ::unlink(pattern.constData());
        throw;
    }
}

}  // namespace nembra
