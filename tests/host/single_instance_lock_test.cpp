/*
 * Checks that the single-instance lock excludes a second holder, in the same process and in
 * another one, and that it is freed on release or by a crash. LockingChild forks a real process
 * that competes for the same file with plain system calls. The remaining tests cover the lock file
 * itself, its mode, its content and a symbolic link in its place, and the choice of the folder it
 * lives in.
 */
#include "host/single_instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/instance_start.h"
#include "host/lock_file_location.h"

namespace nembra::host {
namespace {

class SingleInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString lockPath() const { return folder.filePath(QStringLiteral("instance.lock")); }

    QTemporaryDir folder;
};

// Another process that takes the lock the way a second copy of the program does, holds it
// until told to go, and reports what flock said.
class LockingChild {
public:
    // Returns only once the child has reported over the pipe whether it got the lock, so locked()
    // is settled from then on and the tests need no waiting. Nothing is ever written to the other
    // pipe: the child blocks in its read, keeping the lock, until crash() kills it.
    explicit LockingChild(const QString& path) {
        int toChild[2];
        int fromChild[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(fromChild), 0);
        // Encoded before the fork because it allocates memory, which the child must not do.
        const QByteArray encoded = QFile::encodeName(path);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on.
            const int descriptor = ::open(encoded.constData(), O_RDWR | O_CREAT, 0600);
            // LOCK_NB makes flock fail at once when the lock is taken. Without it the child would
            // block here and the parent would wait for its report.
            const char locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)::write(fromChild[1], &locked, 1);
            char go;
            (void)::read(toChild[0], &go, 1);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        release_ = toChild[1];
        // If the read brings nothing, '?' remains and counts as not locked.
        char locked = '?';
        EXPECT_EQ(::read(fromChild[0], &locked, 1), 1);
        ::close(fromChild[0]);
        locked_ = locked == 'y';
    }

    ~LockingChild() { crash(); }

    bool locked() const { return locked_; }

    // Ends the child the hard way, as a crash would.
    void crash() {
        // crash() runs twice when a test calls it before the destructor does, and the -1 makes the
        // second call do nothing. Waiting for the killed child matters: once it is reaped its
        // descriptors are closed, so the lock is free when this returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            ::close(release_);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST_F(SingleInstanceLockTest, ASecondDescriptorInTheSameProcessFindsItRunning) {
    auto first = SingleInstanceLock::take(lockPath());
    ASSERT_TRUE(std::holds_alternative<SingleInstanceLock>(first));
    // A lock owned by the process would be granted again here. The refusal shows that it belongs
    // to the open descriptor.
    EXPECT_EQ(std::get<LockError>(SingleInstanceLock::take(lockPath())),
              LockError::alreadyRunning());
    // Releasing the first lets the next one in.
    first = LockError::alreadyRunning();
    // Assigning an error to the variant destroyed the SingleInstanceLock in it, and that released
    // the lock.
    EXPECT_TRUE(std::holds_alternative<SingleInstanceLock>(SingleInstanceLock::take(lockPath())));
}

TEST_F(SingleInstanceLockTest, AnotherProcessCannotTakeAHeldLock) {
    const auto held = SingleInstanceLock::take(lockPath());
    ASSERT_TRUE(std::holds_alternative<SingleInstanceLock>(held));
    // The forked child inherits the held descriptor, but it opens the file anew, and flock treats
    // that as a separate holder.
    LockingChild child(lockPath());
    EXPECT_FALSE(child.locked());
}

TEST_F(SingleInstanceLockTest, ALockHeldByAnotherProcessIsFreedWhenItCrashes) {
    LockingChild child(lockPath());
    ASSERT_TRUE(child.locked());
    EXPECT_EQ(std::get<LockError>(SingleInstanceLock::take(lockPath())),
              LockError::alreadyRunning());
    child.crash();
    EXPECT_TRUE(std::holds_alternative<SingleInstanceLock>(SingleInstanceLock::take(lockPath())));
}

TEST_F(SingleInstanceLockTest, AStaleLockFileIsTakenAndLeftAsItWas) {
    QFile stale(lockPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left by a crashed run");
    stale.close();

    {
        auto taken = SingleInstanceLock::take(lockPath());
        ASSERT_TRUE(std::holds_alternative<SingleInstanceLock>(taken));
        const int descriptor = std::get<SingleInstanceLock>(taken).descriptor();
        // Without FD_CLOEXEC a program started from this one would inherit the descriptor and
        // could keep the lock held after this one has ended.
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    }
    // Never written, never deleted.
    ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
    EXPECT_EQ(stale.readAll(), QByteArray("left by a crashed run"));
}

TEST_F(SingleInstanceLockTest, ANewLockFileIsPrivateToTheUser) {
    // With no umask the file shows the mode that was really asked for. Under a umask of 077, a
    // careless 0666 would also come out as 0600 and pass.
    const mode_t previous = ::umask(0);
    const auto taken = SingleInstanceLock::take(lockPath());
    ::umask(previous);
    ASSERT_TRUE(std::holds_alternative<SingleInstanceLock>(taken));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(lockPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceLockTest, ASymbolicLinkAsTheLockFileIsRefused) {
    // The target is never created, so if the link were followed, opening with creation would make
    // it, and the check below would find it.
    const QString target = folder.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, lockPath()));
    const auto taken = SingleInstanceLock::take(lockPath());
    ASSERT_TRUE(std::holds_alternative<LockError>(taken));
    EXPECT_EQ(std::get<LockError>(taken), LockError::unavailable(ELOOP));
    EXPECT_FALSE(QFile::exists(target)) << "the link was followed";
    EXPECT_EQ(lockFailureText(std::get<LockError>(taken).description()),
              QStringLiteral("The app could not secure its single-instance lock. "
                             "unavailable(%1)")
                  .arg(ELOOP));
}

TEST(LockError, DescriptionNamesTheCase) {
    EXPECT_EQ(LockError::alreadyRunning().description(), QStringLiteral("alreadyRunning"));
    EXPECT_EQ(LockError::unavailable(13).description(), QStringLiteral("unavailable(13)"));
}

TEST(LockFileLocation, APrivateFolderInTheRuntimeFolderOrElseTheDataFolder) {
    QTemporaryDir runtime;
    QTemporaryDir data;
    const QString dataFolder = data.filePath(QStringLiteral("share/Nembra"));

    const auto inRuntime = LockFileLocation::prepare(runtime.path(), dataFolder);
    EXPECT_EQ(inRuntime.path, runtime.filePath(QStringLiteral("nembra/instance.lock")));
    struct stat status {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(runtime.filePath(QStringLiteral("nembra"))).constData(), &status),
        0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Made once, found again.
    EXPECT_EQ(LockFileLocation::prepare(runtime.path(), dataFolder).path, inRuntime.path);

    // Without a runtime folder the data folder is used. It does not exist yet, so prepare() has to
    // make its parents as well.
    const auto inData = LockFileLocation::prepare(QString(), dataFolder);
    EXPECT_EQ(inData.path, dataFolder + QStringLiteral("/nembra/instance.lock"));
    EXPECT_TRUE(QDir(dataFolder + QStringLiteral("/nembra")).exists());
}

TEST(LockFileLocation, AFolderThatCannotBeMadeIsAnError) {
    QTemporaryDir runtime;
    // A plain file stands where the runtime folder should be, so no folder can be made beneath it.
    // The last check gives no folder at all.
    QFile blocker(runtime.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const auto location = LockFileLocation::prepare(blocker.fileName(), QString());
    EXPECT_TRUE(location.path.isEmpty());
    EXPECT_FALSE(location.error.isEmpty());
    EXPECT_FALSE(LockFileLocation::prepare(QString(), QString()).error.isEmpty());
}

}  // namespace
}  // namespace nembra::host
