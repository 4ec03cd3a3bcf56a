#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include "lib/core/async/async_outcome.h"
#include "lib/core/audio/audio_file_source.h"

namespace nembra {

class AppLog;

// Turns synthesised WAV bytes into a file the player can open. Each file is named by the SHA-256
// of its bytes, in the folder "nembra-generated-audio" of the temporary directory, and written
// once per process; a file an earlier run left is reused when it holds exactly these bytes.
class GeneratedAudioFileCache {
public:
    static inline const QString kFolderName = QStringLiteral("nembra-generated-audio");
    static inline const QString kMediaType = QStringLiteral("audio/wav");

    GeneratedAudioFileCache(AppLog& log, QString temporaryDirectory);

    // Requests for the same bytes share one write. A failed write is logged and forgotten, so the
    // next request tries again.
    [[nodiscard]] QCoro::Task<AudioFileSource> wavSource(QByteArray wav);

    QString folder() const;

private:
    AudioFileSource writeWav(const QString& digest, const QByteArray& wav) const;

    AppLog& log_;
    QString temporaryDirectory_;
    QHash<QString, AsyncOutcome<AudioFileSource>> sources_;
};

}  // namespace nembra
