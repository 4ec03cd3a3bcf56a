/*
 * Provides a voicemail box, its details and its audio files from memory. Moves, deletions and
 * calls are only appended to their lists, so `box` keeps its content until the test edits it.
 * Loading details can be held per id through `held` and let go with `release`. The audio fake
 * hands out numbered paths and drops each from `live` when its file is disposed, which lets a test
 * spot copies left behind.
 */
#pragma once

#include <qcorosignal.h>

#include <QStringList>
#include <map>
#include <vector>

#include "lib/features/softphone/presentation/screens/voicemail_screen_source.h"

namespace nembra::testing {

// A voicemail box set by the test. Folder moves and deletions are recorded and applied to the
// box; details come from `details`, answered at once unless the id is in `held`.
class FakeVoicemailSource final : public QObject, public VoicemailScreenSource {
    Q_OBJECT

public:
    std::vector<VoicemailMessage> voicemails() const override { return box; }
    QCoro::Task<void> updateFolder(QString id, QString folder) override {
        moves.append(id + ">" + folder);
        co_return;
    }
    QCoro::Task<VoicemailDetails> loadDetails(QString id) override {
        loads.append(id);
        // A loop, because the signal carries no id and wakes every waiting load. With "a" and "b"
        // held, `release("a")` resumes both; "a" goes on, while "b" finds itself still held and
        // waits again.
        while (held.contains(id)) {
            co_await qCoro(this, &FakeVoicemailSource::released);
        }
        if (const auto found = details.find(id); found != details.end()) {
            co_return found->second;
        }
        // An id without an entry is no error: it gives details that carry nothing but the id.
        co_return VoicemailDetails({.messageId = id});
    }
    QCoro::Task<void> deleteForever(QString id) override {
        deletions.append(id);
        co_return;
    }
    QCoro::Task<void> startCall(QString name, QString number, QString initials) override {
        calls.append(name + "|" + number + "|" + initials);
        co_return;
    }
    void release(const QString& id) {
        // Removed before the signal, since resumed loads check `held` again and would otherwise go
        // back to waiting.
        held.removeAll(id);
        Q_EMIT released();
    }

    std::vector<VoicemailMessage> box;
    std::map<QString, VoicemailDetails> details;
    QStringList held;
    QStringList moves;
    QStringList loads;
    QStringList deletions;
    QStringList calls;

signals:
    void released();
};

// Playback copies in memory; `live` holds the paths not yet disposed.
class FakeVoicemailAudioFiles final : public VoicemailAudioFiles {
public:
    class File final : public VoicemailAudioFile {
    public:
        // Keeps a reference to its owner, which must outlive the file as long as `dispose` may
        // still be called.
        File(FakeVoicemailAudioFiles& owner, AudioFileSource source)
            : owner_(owner), source_(std::move(source)) {}
        const AudioFileSource& source() const override { return source_; }
        QCoro::Task<> dispose() override {
            // Disposing twice is harmless, as the second call finds no such path.
            owner_.live.removeAll(source_.path);
            co_return;
        }

    private:
        FakeVoicemailAudioFiles& owner_;
        AudioFileSource source_;
    };

    QCoro::Task<std::unique_ptr<VoicemailAudioFile>> create(
        QByteArray bytes, std::optional<QString> mediaType) override {
        // Thrown before the counter moves, so a failed creation uses up no number and leaves
        // nothing in `live`.
        if (failCreate) {
            throw std::runtime_error("unsupported audio");
        }
        // Just a name, starting at "/tmp/voicemail-1": nothing is written to disk and `bytes` is
        // not used.
        const QString path = QStringLiteral("/tmp/voicemail-%1").arg(++made);
        live.append(path);
        co_return std::make_unique<File>(*this, AudioFileSource{path, mediaType});
    }

    QStringList live;
    int made = 0;
    bool failCreate = false;
};

inline VoicemailMessage voicemail(QString id, QString folder, QString name = "Ada Lovelace",
                                  std::optional<qint64> durationMs = 425'000) {
    // `name` is copied rather than moved because the initials are taken from it further down: "Ada
    // Lovelace" gives "AL". The transcript has spaces at both ends, so trimmed and raw text
    // differ. The default duration of 425,000 ms is 7 minutes 5 seconds.
    return VoicemailMessage({.id = std::move(id),
                             .name = name,
                             .extension = "204",
                             .initials = name.left(1) + name.section(' ', 1).left(1),
                             .transcript = "  Call me back about the invoice.  ",
                             .folder = std::move(folder),
                             .timestamp = 1'766'800'000,
                             .durationMs = durationMs});
}

inline VoicemailDetails detailsWithAudio(const QString& id, QString transcription = {}) {
    return VoicemailDetails(
        {.messageId = id,
         .transcription = std::move(transcription),
         .audio = VoicemailAudio({.bytes = "RIFF....WAVE", .mimeType = "audio/wav"})});
}

}  // namespace nembra::testing
