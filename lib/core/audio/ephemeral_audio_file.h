#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "lib/core/audio/active_playback_folders.h"
#include "lib/core/audio/audio_file_source.h"
#include "lib/core/audio/lease_file.h"

namespace nembra {

// A private playback copy of downloaded audio: the file in its own folder, with the folder's
// lease locked while the copy is in use. Made by EphemeralAudioFileFactory.
class EphemeralAudioFile {
public:
    EphemeralAudioFile(AudioFileSource source, QString directory, LeaseFile lease,
                       std::shared_ptr<ActivePlaybackFolders> activeFolders);
    ~EphemeralAudioFile();

    EphemeralAudioFile(const EphemeralAudioFile&) = delete;
    EphemeralAudioFile& operator=(const EphemeralAudioFile&) = delete;

    const AudioFileSource& source() const { return source_; }
    const QString& directory() const { return directory_; }

    // Releases the lease and removes the folder; only the first call acts. A failure leaves the
    // folder for the cleanup of a later run.
    [[nodiscard]] QCoro::Task<> dispose();

private:
    void release();

    AudioFileSource source_;
    QString directory_;
    LeaseFile lease_;
    std::shared_ptr<ActivePlaybackFolders> activeFolders_;
    bool disposed_ = false;
};

}  // namespace nembra
