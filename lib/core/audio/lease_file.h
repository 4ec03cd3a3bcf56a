#pragma once

#include <QString>

namespace nembra {

// An open lease file holding an exclusive advisory lock (flock) on the whole file; closing it,
// or the process ending, releases the lock.
class LeaseFile {
public:
    // Opens `path` for appending (created 0600, never through a link) and takes the lock without
    // waiting. Throws std::system_error when the file cannot be opened or another holder has the
    // lock (EWOULDBLOCK).
    static LeaseFile acquire(const QString& path);

    LeaseFile() = default;
    LeaseFile(LeaseFile&& other) noexcept;
    LeaseFile& operator=(LeaseFile&& other) noexcept;
    ~LeaseFile();

    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    explicit LeaseFile(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace nembra
