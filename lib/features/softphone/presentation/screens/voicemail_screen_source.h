#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/audio/audio_file_source.h"
#include "lib/features/softphone/domain/voicemail_details.h"
#include "lib/features/softphone/domain/voicemail_message.h"

namespace nembra {

// What the voicemail screen reads of the session controller and the operations it asks of it.
// Its model is told of every new list by its owner (`VoicemailScreenModel::refresh`).
class VoicemailScreenSource {
public:
    virtual ~VoicemailScreenSource() = default;

    // The cached voicemail box, in the session's order.
    virtual std::vector<VoicemailMessage> voicemails() const = 0;
    // Moves a message to "new", "saved" or "deleted".
    [[nodiscard]] virtual QCoro::Task<void> updateFolder(QString id, QString folder) = 0;
    [[nodiscard]] virtual QCoro::Task<VoicemailDetails> loadDetails(QString id) = 0;
    // Deletes a message for good.
    [[nodiscard]] virtual QCoro::Task<void> deleteForever(QString id) = 0;
    [[nodiscard]] virtual QCoro::Task<void> startCall(QString name, QString number,
                                                      QString initials) = 0;
};

// A private playback copy of one recording, deleted by `dispose`.
class VoicemailAudioFile {
public:
    virtual ~VoicemailAudioFile() = default;
    virtual const AudioFileSource& source() const = 0;
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;
};

// Makes the playback copies.
class VoicemailAudioFiles {
public:
    virtual ~VoicemailAudioFiles() = default;
    [[nodiscard]] virtual QCoro::Task<std::unique_ptr<VoicemailAudioFile>> create(
        QByteArray bytes, std::optional<QString> mediaType) = 0;
};

}  // namespace nembra
