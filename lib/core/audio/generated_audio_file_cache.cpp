/*
 * Keeps one outcome per distinct WAV content, keyed by its SHA-256 digest. The first request
 * enters an outcome, writes or reuses the file and settles it; later requests for the same bytes
 * await that outcome without touching the disk. The digest also names the file, which is how the
 * copy of an earlier run is found again.
 */
#include "lib/core/audio/generated_audio_file_cache.h"

#include <QCryptographicHash>
#include <QDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/platform/private_files.h"

namespace nembra {

GeneratedAudioFileCache::GeneratedAudioFileCache(AppLog& log, QString temporaryDirectory)
    : log_(log), temporaryDirectory_(std::move(temporaryDirectory)) {}

QString GeneratedAudioFileCache::folder() const {
    return QDir(temporaryDirectory_).filePath(kFolderName);
}

QCoro::Task<AudioFileSource> GeneratedAudioFileCache::wavSource(QByteArray wav) {
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex());
    if (const auto known = sources_.constFind(digest); known != sources_.constEnd()) {
        // A copy, because the table may change while this request waits, which would leave the
        // iterator dangling.
        const AsyncOutcome<AudioFileSource> shared = *known;
        co_return co_await shared;
    }
    AsyncOutcome<AudioFileSource> outcome;
    sources_.insert(digest, outcome);
    try {
        outcome.resolve(writeWav(digest, wav));
    } catch (const std::exception& error) {
        log_.write(
            LogSeverity::warning, LogSource::audio, QStringLiteral("Operation failed"),
            {.error = error, .operation = QStringLiteral("generated_audio_file_cache.wavSource")});
        // Forgotten before the failure is passed on, so a caller that retries at once starts a new
        // write; the comparison spares an entry put there by a newer request.
        if (const auto entry = sources_.constFind(digest);
            entry != sources_.constEnd() && entry->sameAs(outcome)) {
            sources_.remove(digest);
        }
        outcome.fail(std::current_exception());
    }
    co_return co_await outcome;
}

AudioFileSource GeneratedAudioFileCache::writeWav(const QString& digest,
                                                  const QByteArray& wav) const {
    const QString directory = folder();
    ensurePrivateFolder(directory);
    const QString path = QDir(directory).filePath(digest + QStringLiteral(".wav"));
    // Reuse only a file with exactly these bytes: one of the right length planted or damaged
    // since is written over.
    const auto existing = readRegularFile(path, wav.size());
    // A missing file, a link and another length all come back as none and lead to a write.
    if (!existing || *existing != wav) {
        replaceFile(path, wav);
    }
    return AudioFileSource{path, kMediaType};
}

}  // namespace nembra
