/*
 * Exercises the short-lived copies of a sound on a real file system: how a copy is written, how it
 * is disposed of, and which folders a cleanup may delete. The fixture points each factory at its
 * own temporary folder and hands it one shared set of active folders, so that separate factories
 * act as one process. Folders from earlier runs are imitated by hand, with or without a lease
 * file, and then aged or locked before cleanup runs. The last test covers the choice of the
 * temporary directory itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "lib/core/audio/ephemeral_audio_file_factory.h"
#include "lib/core/audio/temporary_directory.h"
#include "lib/core/diagnostics/app_log.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

// The length is given because the size field contains zero bytes: 4 + 4 + 4 + 4 = 16. No media
// type is needed for this to be stored as wav, as the leading bytes are enough.
const QByteArray kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

// lstat reports on a link itself instead of its target. If the call fails, the zeroed struct
// yields 0, which matches neither 0700 nor 0600, so the expectations still fail.
int modeOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return static_cast<int>(status.st_mode & 0777);
}

// Call this after the folder has been filled, because creating an entry in a folder sets its
// modification time anew. The ASSERT leaves only this helper; the calling test carries on.
void setAge(const QString& path, std::chrono::seconds age, const QDateTime& now) {
    const auto then = static_cast<time_t>(now.toSecsSinceEpoch() - age.count());
    const utimbuf times{then, then};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

class EphemeralAudioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        // Folders get their timestamps from the real clock, so the fake one has to start at the
        // present for an age computed from both to make sense.
        time.setWallClock(QDateTime::currentDateTimeUtc());
    }

    // Builds a new factory at each call. Creating and cleaning up therefore go through different
    // objects, and only the shared set tells the second what the first has in use.
    std::unique_ptr<EphemeralAudioFileFactory> factory() {
        return std::make_unique<EphemeralAudioFileFactory>(log, time, temp.path(), active);
    }
    std::unique_ptr<EphemeralAudioFile> create(const QByteArray& bytes,
                                               std::optional<QString> type) {
        return testing::runTask(factory()->create(bytes, std::move(type)));
    }
    void cleanup() { testing::runTask(factory()->cleanupStale()); }

    // A folder as an earlier run would have left it.
    QString leftover(const QString& name, bool withLease) {
        // EXPECT is used throughout because ASSERT works only in functions that return void. The
        // lease file is closed on return, so nobody holds a lock on it, which is the state a
        // process leaves behind when it dies.
        const QString folder = temp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile audio(QDir(folder).filePath("audio.mp3"));
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
        if (withLease) {
            QFile lease(QDir(folder).filePath(".lease"));
            EXPECT_TRUE(lease.open(QIODevice::WriteOnly));
        }
        return folder;
    }

    QTemporaryDir temp;
    testing::FakeTime time;
    // Members are built in the order they are declared, so the clock and the redactor must stay
    // above the log that is constructed from them.
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    std::shared_ptr<ActivePlaybackFolders> active = std::make_shared<ActivePlaybackFolders>();
};

TEST_F(EphemeralAudioFileTest, WritesAPrivateLeasedCopyWithTheRightExtension) {
    const auto mp3 = create("ID3 audio", QStringLiteral("Audio/MPEG; charset=x"));
    const QFileInfo file(mp3->source().path);
    EXPECT_EQ(file.fileName(), "audio.mp3");
    EXPECT_EQ(mp3->source().mediaType, QStringLiteral("audio/mpeg"));
    EXPECT_TRUE(file.dir().dirName().startsWith("nembra-voicemail-"));
    EXPECT_EQ(file.dir().absolutePath(), QFileInfo(mp3->directory()).absoluteFilePath());
    EXPECT_EQ(modeOf(mp3->directory()), 0700);
    EXPECT_EQ(modeOf(mp3->source().path), 0600);
    EXPECT_TRUE(QFileInfo::exists(QDir(mp3->directory()).filePath(".lease")));
    QFile content(mp3->source().path);
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_EQ(content.readAll(), "ID3 audio");

    // A type that names no audio format is not passed on: the extension comes from the RIFF bytes,
    // and the source reports no media type.
    const auto wav = create(kWav, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(QFileInfo(wav->source().path).fileName(), "audio.wav");
    EXPECT_EQ(wav->source().mediaType, std::nullopt);
}

TEST_F(EphemeralAudioFileTest, DisposeRemovesTheFolderOnceAndForgetsIt) {
    auto copy = create(kWav, std::nullopt);
    const QString folder = copy->directory();
    EXPECT_TRUE(active->contains(folder));
    testing::runTask(copy->dispose());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(active->contains(folder));
    // A second dispose has nothing left to remove and must finish without an error.
    testing::runTask(copy->dispose());

    // A folder that vanished under the copy: dispose still forgets it.
    auto vanished = create(kWav, std::nullopt);
    ASSERT_TRUE(QDir(vanished->directory()).removeRecursively());
    testing::runTask(vanished->dispose());
    EXPECT_FALSE(active->contains(vanished->directory()));
}

TEST_F(EphemeralAudioFileTest, CleanupKeepsWhatThisProcessStillPlays) {
    const auto playing = create(kWav, std::nullopt);
    cleanup();
    EXPECT_TRUE(QFileInfo::exists(playing->source().path));
    // Another factory of the same process shares the set.
    create(kWav, std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(playing->source().path));
}

TEST_F(EphemeralAudioFileTest, CleanupRemovesCopiesLeftByACrashedRun) {
    const QString crashed = leftover("nembra-voicemail-crashed", true);
    // The link dangles, since nothing named "elsewhere" is created. Cleanup must be able to delete
    // a folder that contains such an entry.
    QFile::link(temp.filePath("elsewhere"), QDir(crashed).filePath("link"));
    cleanup();
    EXPECT_FALSE(QFileInfo::exists(crashed));
}

TEST_F(EphemeralAudioFileTest, CleanupWaitsSixtySecondsForAFolderWithoutLease) {
    const QString young = leftover("nembra-voicemail-young", false);
    const QString old = leftover("nembra-voicemail-old", false);
    // The two ages sit on either side of the limit: 59 seconds is still kept, exactly 60 is
    // removed. Without a lease there is no lock to ask about, so age alone decides.
    setAge(young, 59s, time.now());
    setAge(old, 60s, time.now());
    cleanup();
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_FALSE(QFileInfo::exists(old));
    // One more second takes the younger folder to the limit too, and the next cleanup removes it.
    time.advance(1s);
    time.setWallClock(time.now().addSecs(1));
    cleanup();
    EXPECT_FALSE(QFileInfo::exists(young));
}

TEST_F(EphemeralAudioFileTest, CleanupLeavesAFolderWhoseLeaseAnotherProcessHolds) {
    const QString other = leftover("nembra-voicemail-other", true);
    QProcess holder;
    // flock takes the lock and only then starts the shell, so reading "locked" proves that the
    // lock is held before cleanup runs. The shell keeps it while it waits at read, until its input
    // is closed.
    holder.start("flock", {"--exclusive", "--nonblock", QDir(other).filePath(".lease"), "sh", "-c",
                           "echo locked; read line"});
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    ASSERT_EQ(holder.readAll().trimmed(), "locked");

    cleanup();
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("audio.mp3")));

    holder.closeWriteChannel();  // the holder ends, and its lock with it
    ASSERT_TRUE(holder.waitForFinished(10'000));
    cleanup();
    EXPECT_FALSE(QFileInfo::exists(other));
}

TEST_F(EphemeralAudioFileTest, CleanupTouchesNoFileAndNoLinkWithThePrefix) {
    QFile plain(temp.filePath("nembra-voicemail-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QTemporaryDir target;
    // This folder would qualify for removal if it were reached through the prefixed link: it has a
    // lease that nobody holds. Its audio file must therefore survive, and so must the link. The
    // other folder differs from a removable one only by its name.
    const QString victim = leftover("victim", true);
    ASSERT_TRUE(QFile::link(victim, temp.filePath("nembra-voicemail-link")));
    const QString unrelated = leftover("other-folder", true);

    cleanup();
    EXPECT_TRUE(QFileInfo::exists(plain.fileName()));
    EXPECT_TRUE(QFileInfo(temp.filePath("nembra-voicemail-link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(victim).filePath("audio.mp3")));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
}

TEST_F(EphemeralAudioFileTest, CreateFailsWithoutATemporaryDirectory) {
    // The base folder has to exist already: create reports a system error and does not make the
    // folder on its own.
    EphemeralAudioFileFactory missing(log, time, temp.filePath("missing"), active);
    EXPECT_THROW(testing::runTask(missing.create(kWav, std::nullopt)), std::system_error);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("missing")));
}

TEST(TemporaryDirectory, PrefersTheUsersRuntimeFolder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(privateTemporaryDirectory(), QDir::cleanPath(runtime.path()));
    // A runtime folder that does not exist is passed over for the general temporary folder.
    qputenv("XDG_RUNTIME_DIR", "/nonexistent/runtime");
    EXPECT_EQ(privateTemporaryDirectory(), QDir::tempPath());
    qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
}  // namespace nembra
