/*
 * Puts downloaded audio into a folder of its own for playback and clears away such folders that
 * nobody holds any more. A create runs the cleanup, then makes the folder, notes it as active,
 * locks its lease and writes the audio, in that order. The table of active folders guards a folder
 * against this process's cleanup, the locked lease against that of others. A folder without a
 * lease is judged by its age.
 */
#include "lib/core/audio/ephemeral_audio_file_factory.h"

#include <QDir>
#include <QFileInfo>
#include <system_error>

#include "lib/core/audio/audio_media_type.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/platform/private_files.h"
#include "lib/core/time/clock.h"

namespace nembra {

EphemeralAudioFileFactory::EphemeralAudioFileFactory(
    AppLog& log, Clock& clock, QString temporaryDirectory,
    std::shared_ptr<ActivePlaybackFolders> activeFolders)
    : log_(log),
      clock_(clock),
      temporaryDirectory_(std::move(temporaryDirectory)),
      activeFolders_(std::move(activeFolders)) {}

QCoro::Task<std::unique_ptr<EphemeralAudioFile>> EphemeralAudioFileFactory::create(
    QByteArray bytes, std::optional<QString> mediaType) {
    co_await cleanupStale();
    co_return write(bytes, mediaType);
}

std::unique_ptr<EphemeralAudioFile> EphemeralAudioFileFactory::write(
    const QByteArray& bytes, const std::optional<QString>& mediaType) {
    const QString directory = createUniqueFolder(temporaryDirectory_, kFolderPrefix);
    const auto normalized = normalizedAudioMediaType(mediaType);
    const QString path =
        QDir(directory).filePath(QStringLiteral("audio.") + audioFileExtension(normalized, bytes));
    activeFolders_->add(directory);
    LeaseFile lease;
    // The lease is locked before the audio is written; until it exists, the folder's age is what
    // keeps another instance's cleanup away.
    try {
        lease = LeaseFile::acquire(QDir(directory).filePath(kLeaseName));
        writeNewFile(path, bytes);
        // This type says nothing about the format, so the source carries none. A missing type
        // compares unequal and stays missing.
        const auto sourceType =
            normalized == QStringLiteral("application/octet-stream") ? std::nullopt : normalized;
        return std::make_unique<EphemeralAudioFile>(AudioFileSource{path, sourceType}, directory,
                                                    std::move(lease), activeFolders_);
    } catch (const std::exception& error) {
        log_.write(LogSeverity::warning, LogSource::audio, QStringLiteral("Operation failed"),
                   {.error = error, .operation = QStringLiteral("ephemeral_audio_file.create")});
        lease.close();
        // No longer active, so a later cleanup can pick the folder up if removing it fails here.
        activeFolders_->remove(directory);
        try {
            removeTree(directory);
        } catch (const std::system_error&) {
            // The cleanup of a later run removes what is left; the first failure is the one
            // the caller needs.
        }
        throw;
    }
}

QCoro::Task<> EphemeralAudioFileFactory::cleanupStale() {
    if (!QFileInfo(temporaryDirectory_).isDir()) {
        co_return;
    }
    // Listing happens outside the try: its failure ends the cleanup, while a std::system_error
    // about one folder skips just that folder.
    for (const FolderEntry& entry : listFolder(temporaryDirectory_)) {
        if (!isCandidate(entry)) {
            continue;
        }
        try {
            removeIfAbandoned(entry);
        } catch (const std::system_error&) {
            // In use by another instance, or changed under us: left for a later cleanup.
        }
    }
}

bool EphemeralAudioFileFactory::isCandidate(const FolderEntry& entry) const {
    return entry.isFolder && entry.ownedByUser && entry.name.startsWith(kFolderPrefix) &&
           !activeFolders_->contains(entry.path);
}

void EphemeralAudioFileFactory::removeIfAbandoned(const FolderEntry& candidate) {
    const QString leasePath = QDir(candidate.path).filePath(kLeaseName);
    LeaseFile lease;
    // Without a lease the age decides: a folder changed 45 s ago gives 45000 < 60000 ms and stays,
    // one changed 75 s ago goes. A time in the future gives a negative age and stays too.
    if (inspect(leasePath)) {
        lease = LeaseFile::acquire(leasePath);  // throws while another process holds it
    } else if (candidate.modified.msecsTo(clock_.now()) <
               std::chrono::milliseconds(kUnleasedGrace).count()) {
        return;  // perhaps a folder another instance is just setting up
    }
    // The lease outlasts the other contents, so a cleanup cut short here leaves a folder with a
    // free lease, which the next one takes up without waiting for the grace.
    for (const FolderEntry& inside : listFolder(candidate.path)) {
        if (inside.name != kLeaseName) {
            removeTree(inside.path);
        }
    }
    lease.close();
    removeTree(candidate.path);
}

}  // namespace nembra
