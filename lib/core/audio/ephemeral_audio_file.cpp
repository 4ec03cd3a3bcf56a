#include "lib/core/audio/ephemeral_audio_file.h"

#include "lib/core/platform/private_files.h"

namespace nembra {

EphemeralAudioFile::EphemeralAudioFile(AudioFileSource source, QString directory, LeaseFile lease,
                                       std::shared_ptr<ActivePlaybackFolders> activeFolders)
    : source_(std::move(source)),
      directory_(std::move(directory)),
      lease_(std::move(lease)),
      activeFolders_(std::move(activeFolders)) {}

// A copy dropped without dispose keeps its folder until a later cleanup, but never its lock.
EphemeralAudioFile::~EphemeralAudioFile() {
    lease_.close();
}

QCoro::Task<> EphemeralAudioFile::dispose() {
    if (disposed_) {
        co_return;
    }
    disposed_ = true;
    release();
}

void EphemeralAudioFile::release() {
    lease_.close();
    removeTree(directory_);
    activeFolders_->remove(directory_);
}

}  // namespace nembra
