/*
 * Reads, writes, lists and removes files and folders through POSIX calls, with lstat, O_NOFOLLOW
 * and FTW_PHYS used to see a link at the path itself rather than its target. Failed steps go
 * through fail, which turns errno into an exception, while readRegularFile answers a failed open
 * or a mismatch with none. Descriptor closes what an exception leaves open. Both writers share the
 * steps write, fsync and close, and replaceFile adds a rename at the end.
 */
#include "lib/core/platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace nembra {
namespace {

// The default argument reads errno at the call, before the text is built, so fail has to come
// straight after the step that failed.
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
    // Hands the descriptor over and leaves -1, which the destructor skips.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype written = 0;
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next turn starts at
    // offset 4 and asks for 6.
    while (written < bytes.size()) {
        const ssize_t step =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (step < 0) {
            // A signal came before any byte was written, so the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path);
        }
        written += step;
    }
}

// The time keeps whole milliseconds, so 234567890 ns counts as 234 ms. Ownership goes by the
// effective user id, as in ensurePrivateFolder.
FolderEntry entryOf(const QString& name, const QString& path, const struct stat& status) {
    return FolderEntry{
        .name = name,
        .path = path,
        .isFolder = S_ISDIR(status.st_mode),
        .isLink = S_ISLNK(status.st_mode),
        .ownedByUser = status.st_uid == ::geteuid(),
        .modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC)
                        .addMSecs(status.st_mtim.tv_nsec / 1'000'000),
    };
}

// The entry at `path` itself, a link not followed; none when nothing is there.
std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        // Only ENOENT means that nothing is there; other errors, such as a parent that may not be
        // searched, are thrown.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("Cannot inspect", path);
    }
    return status;
}

// Called by nftw for each entry. FTW_DP is a folder whose content was already visited, so rmdir
// finds it empty. An entry that is already gone counts as removed; -1 stops the walk and leaves
// errno for removeTree to report.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return result == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

void ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno != ENOENT) {
            fail("Cannot inspect", path);
        }
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent)) {
            // mkpath tells only true or false, so a fixed error code is passed instead of errno.
            fail("Cannot create", parent, EACCES);
        }
        // EEXIST means that something appeared here since the first lstat. It is accepted for now,
        // because the second lstat fills status for the checks below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            fail("Cannot create", path);
        }
        if (::lstat(native.constData(), &status) != 0) {
            fail("Cannot inspect", path);
        }
    }
    // New and existing folders both come through these checks. A link fails here even if it leads
    // to a folder, since lstat describes the link.
    if (!S_ISDIR(status.st_mode)) {
        fail("Not a folder:", path, ENOTDIR);
    }
    if (status.st_uid != ::geteuid()) {
        fail("Owned by another user:", path, EPERM);
    }
    // A folder an earlier version made readable to others is closed now.
    if ((status.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        fail("Cannot restrict", path);
    }
}

void restrictToOwner(const QString& path) {
    const std::optional<struct stat> status = linkStatus(path);
    // 0644 & 0077 is 0044, so the mode becomes 0600; 0600 and 0400 give 0 and stay as they are.
    if (status && S_ISREG(status->st_mode) && (status->st_mode & 0077) != 0 &&
        ::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        fail("Cannot restrict", path);
    }
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 expectedSize) {
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;  // missing, or a link (ELOOP)
    }
    struct stat status {};
    // Asks the opened descriptor, not the path, so type and size belong to the file that is read
    // below.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != expectedSize) {
        return std::nullopt;
    }
    QFile file;
    // The descriptor stays with fd, which would otherwise close it a second time.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return std::nullopt;
    }
    QByteArray content = file.readAll();
    // The file can grow or shrink between fstat and the end of reading.
    if (content.size() != expectedSize) {
        return std::nullopt;
    }
    return content;
}

void replaceFile(const QString& path, const QByteArray& bytes) {
    // mkostemp writes the chosen name into this buffer, so it must be writable and afterwards
    // holds the real path. Staying in the same folder keeps the rename within one file system.
    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file exclusively (no link is followed) with mode 0600.
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail("Cannot create a file beside", path);
    }
    const QString temporary = QFile::decodeName(pattern);
    try {
        writeAll(fd.get(), bytes, temporary);
        // Flushed before the rename, so that the final name does not come to stand for content
        // that is not yet on disk.
        if (::fsync(fd.get()) != 0) {
            fail("Cannot flush", temporary);
        }
        // Closed by hand because close can still report an error, which the destructor would drop.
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

QString createUniqueFolder(const QString& parent, const QString& prefix) {
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(prefix)) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("Cannot create a folder in", parent);
    }
    return QFile::decodeName(pattern);
}

void writeNewFile(const QString& path, const QByteArray& bytes) {
    Descriptor fd(::open(QFile::encodeName(path).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // O_EXCL makes open fail with EEXIST for anything already at the path, a dangling link
    // included.
    if (fd.get() < 0) {
        fail("Cannot create", path);
    }
    writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) {
        fail("Cannot flush", path);
    }
    if (::close(fd.release()) != 0) {
        fail("Cannot close", path);
    }
}

std::vector<FolderEntry> listFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    const int folderFd =
        ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        fail("Cannot open", folder);
    }
    // On success the listing owns folderFd and closedir closes it; only a failed fdopendir leaves
    // it to be closed here.
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        fail("Cannot list", folder);
    }
    std::vector<FolderEntry> entries;
    while (true) {
        // Only readdir's own errno tells a failed listing from its end; an entry that went
        // since it was listed leaves ENOENT behind.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        // Looked up relative to the opened folder, so the entry is found there even if the
        // folder's path has been renamed meanwhile.
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone since it was listed
        }
        const QString decoded = QFile::decodeName(entry->d_name);
        entries.push_back(entryOf(decoded, QDir(folder).filePath(decoded), status));
    }
    // Saved first, because closedir may change errno.
    const int listError = errno;
    ::closedir(listing);
    if (listError != 0) {
        fail("Cannot list", folder, listError);
    }
    return entries;
}

std::optional<FolderEntry> inspect(const QString& path) {
    const std::optional<struct stat> status = linkStatus(path);
    if (!status) {
        return std::nullopt;
    }
    return entryOf(QFileInfo(path).fileName(), path, *status);
}

void removeTree(const QString& path) {
    // nftw fails on a missing path, so that case is settled before the walk.
    if (!linkStatus(path)) {
        return;
    }
    // FTW_DEPTH visits a folder's content before the folder itself. The 16 limits the descriptors
    // nftw holds open at once, not the depth of the tree.
    if (::nftw(QFile::encodeName(path).constData(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
        fail("Cannot remove", path);
    }
}

}  // namespace nembra
