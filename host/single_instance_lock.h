#pragma once

#include <QString>
#include <variant>

namespace nembra::host {

// Why the single-instance lock was not taken.
struct LockError {
    enum class Kind { unavailable, alreadyRunning };

    Kind kind;
    // The system error number of the failed open or lock; 0 for alreadyRunning.
    int errorNumber = 0;

    static LockError unavailable(int errorNumber) { return {Kind::unavailable, errorNumber}; }
    static LockError alreadyRunning() { return {Kind::alreadyRunning, 0}; }

    // "unavailable(40)" or "alreadyRunning".
    QString description() const;

    bool operator==(const LockError&) const = default;
};

// The per-user lock that keeps a second copy of the program from starting. It is an advisory
// lock on an open descriptor of the lock file: held while this object lives, and dropped by the
// system however the process ends, so a file left by a crash never blocks a later start. The
// file is never written or deleted.
class SingleInstanceLock {
public:
    using Result = std::variant<SingleInstanceLock, LockError>;

    // Opens `path` (created 0600; a symbolic link is refused) and locks it without waiting.
    static Result take(const QString& path);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    ~SingleInstanceLock();

    int descriptor() const { return descriptor_; }

private:
    explicit SingleInstanceLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

}  // namespace nembra::host
