/*
 * Tests a cache that stores generated sounds as files named by the SHA-256 digest of their bytes,
 * so that equal sounds share one file. The tests plant files, damaged files and links at the very
 * path the cache will use, then ask for the sound and look at what is on disk. Inode numbers tell
 * a file that was kept from one that was replaced, and a new cache object on the same folder plays
 * the part of a later run.
 */
#include "lib/core/audio/generated_audio_file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

// Gives 1044 bytes whatever the fill, so two sounds with different fills have the same length but
// different digests. The first 44 bytes are filler where a header would be; the cache is expected
// to store them as they are.
QByteArray wavBytes(char fill) {
    return QByteArray(44, 'h') + QByteArray(1000, fill);
}

QString digestName(const QByteArray& bytes) {
    return QString::fromLatin1(
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
           ".wav";
}

// A new file moved into place of an old one has another inode number, so an equal number shows
// that the path was not replaced. lstat keeps a link from being mistaken for its target.
ino_t inode(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_ino;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class GeneratedAudioFileCacheTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureCoreApplication(); }

    AudioFileSource source(GeneratedAudioFileCache& cache, const QByteArray& wav) {
        return testing::runTask(cache.wavSource(wav));
    }
    QString pathOf(const QByteArray& wav) const {
        return QDir(temp.path()).filePath("nembra-generated-audio/" + digestName(wav));
    }

    QTemporaryDir temp;
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
};

TEST_F(GeneratedAudioFileCacheTest, WritesOneFileNamedByItsDigest) {
    GeneratedAudioFileCache cache(log, temp.path());
    const QByteArray wav = wavBytes('a');
    const AudioFileSource first = source(cache, wav);
    EXPECT_EQ(first.path, pathOf(wav));
    EXPECT_EQ(first.mediaType, QStringLiteral("audio/wav"));
    EXPECT_EQ(readFile(first.path), wav);
    // Masking with ReadOther leaves an empty set exactly when other users have no read permission
    // on the folder.
    EXPECT_EQ(QFileInfo(cache.folder()).permissions() & QFileDevice::ReadOther,
              QFileDevice::Permissions());

    // Two requests at once, and a later one, share the one write.
    auto a = cache.wavSource(wav);
    auto b = cache.wavSource(wav);
    const ino_t written = inode(first.path);
    EXPECT_EQ(testing::runTask(std::move(a)), first);
    EXPECT_EQ(testing::runTask(std::move(b)), first);
    EXPECT_EQ(inode(first.path), written);
    // Hidden files are counted as well, so a temporary file left over from writing would make this
    // more than one.
    EXPECT_EQ(QDir(cache.folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(GeneratedAudioFileCacheTest, ReusesAnEarlierRunsFileOnlyWhenItsBytesMatch) {
    const QByteArray wav = wavBytes('a');
    ASSERT_TRUE(QDir(temp.path()).mkdir("nembra-generated-audio"));

    writeFile(pathOf(wav), wav);
    // The file was planted before the cache existed. Keeping its inode means the cache recognised
    // the content and did not write it again.
    const ino_t planted = inode(pathOf(wav));
    GeneratedAudioFileCache reusing(log, temp.path());
    source(reusing, wav);
    EXPECT_EQ(inode(pathOf(wav)), planted);

    struct Case {
        const char* what;
        QByteArray content;
    };
    // The first case has the right name and the right length of 1044 bytes, so comparing sizes is
    // not enough and the content itself must be checked. The other two have 500 and 1045 bytes.
    const Case damaged[] = {
        {"same length, other bytes", wavBytes('b')},
        {"truncated", wav.left(500)},
        {"longer", wav + "x"},
    };
    for (const Case& item : damaged) {
        SCOPED_TRACE(item.what);
        writeFile(pathOf(wav), item.content);
        // A new cache for each round meets the damaged file as a later run would, with no earlier
        // request for this sound behind it.
        GeneratedAudioFileCache cache(log, temp.path());
        source(cache, wav);
        EXPECT_EQ(readFile(pathOf(wav)), wav);
    }
}

TEST_F(GeneratedAudioFileCacheTest, ReplacesALinkInsteadOfWritingThroughIt) {
    const QByteArray wav = wavBytes('a');
    ASSERT_TRUE(QDir(temp.path()).mkdir("nembra-generated-audio"));
    const QString victim = temp.filePath("victim");
    writeFile(victim, "keep me");
    // The link sits under the exact name the cache will write. Opening that path for writing would
    // follow the link and overwrite the victim.
    ASSERT_TRUE(QFile::link(victim, pathOf(wav)));

    GeneratedAudioFileCache cache(log, temp.path());
    source(cache, wav);
    EXPECT_FALSE(QFileInfo(pathOf(wav)).isSymLink());
    EXPECT_EQ(readFile(pathOf(wav)), wav);
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST_F(GeneratedAudioFileCacheTest, RefusesALinkedFolderAndTriesAgainNextTime) {
    QTemporaryDir elsewhere;
    const QString folder = temp.filePath("nembra-generated-audio");
    // Here the cache folder itself is the link. The request has to fail before anything is
    // written, which the empty target folder confirms.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    GeneratedAudioFileCache cache(log, temp.path());
    const QByteArray wav = wavBytes('a');

    EXPECT_THROW(source(cache, wav), std::system_error);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    const auto entries = log.entries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.back().operation(), QStringLiteral("generated_audio_file_cache.wavSource"));

    // Removing the path deletes the link, not the folder it points to. The same cache object then
    // succeeds, so an earlier failure must not be remembered as the answer for this sound.
    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_EQ(readFile(source(cache, wav).path), wav);
}

}  // namespace
}  // namespace nembra
