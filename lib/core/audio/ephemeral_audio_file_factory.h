#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/audio/active_playback_folders.h"
#include "lib/core/audio/ephemeral_audio_file.h"

namespace nembra {

class AppLog;
class Clock;
struct FolderEntry;

// Writes downloaded audio into private playback folders ("nembra-voicemail-" plus a unique
// suffix, mode 0700, the copy 0600) in the temporary directory, and removes the folders that
// runs before this one left behind.
class EphemeralAudioFileFactory {
public:
    static inline const QString kFolderPrefix = QStringLiteral("nembra-voicemail-");
    static inline const QString kLeaseName = QStringLiteral(".lease");
    static constexpr std::chrono::seconds kUnleasedGrace{60};

    EphemeralAudioFileFactory(AppLog& log, Clock& clock, QString temporaryDirectory,
                              std::shared_ptr<ActivePlaybackFolders> activeFolders);

    // Runs the cleanup first; its failure fails the create.
    [[nodiscard]] QCoro::Task<std::unique_ptr<EphemeralAudioFile>> create(
        QByteArray bytes, std::optional<QString> mediaType);

    // Removes the playback folders of this user that no running process holds: those whose
    // lease nobody has locked, and those without a lease once they are 60 s old. Folders in use
    // by this process, links and plain files are left alone.
    [[nodiscard]] QCoro::Task<> cleanupStale();

private:
    std::unique_ptr<EphemeralAudioFile> write(const QByteArray& bytes,
                                              const std::optional<QString>& mediaType);
    bool isCandidate(const FolderEntry& entry) const;
    void removeIfAbandoned(const FolderEntry& candidate);

    AppLog& log_;
    Clock& clock_;
    QString temporaryDirectory_;
    std::shared_ptr<ActivePlaybackFolders> activeFolders_;
};

}  // namespace nembra
