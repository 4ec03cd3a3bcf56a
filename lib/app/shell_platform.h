#pragma once

#include <memory>

#include "lib/features/avatars/presentation/photo_file_picker.h"
#include "lib/features/softphone/presentation/screens/settings_screen_source.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_source.h"
#include "lib/features/voice/application/local_audio_diagnostics.h"

namespace nembra {

// The report actions on the desktop: the clipboard, and reports saved into the user's download
// folder under the suggested name (there is no save dialog on a desktop without a file portal).
class DesktopTroubleshootingPlatform final : public TroubleshootingPlatform {
public:
    void copyText(const QString& text) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString suggestedName) override;
    void writeFile(const QString& path, const QByteArray& bytes) override;
};

// The settings screen's microphone and speaker test on the media engine.
class EngineAudioTest final : public SettingsAudioTest {
public:
    EngineAudioTest(ortane::MediaEngine& engine, TimerSource& timers, AppLog& log)
        : diagnostics_(engine, timers, log) {}

    QCoro::Task<> start(QString microphoneId, QString speakerId, bool playThroughSpeaker,
                        Callbacks callbacks) override;
    QCoro::Task<> close() override;

private:
    LocalAudioDiagnostics diagnostics_;
};

// Where the desktop offers no open-file dialog: every choice ends as cancelled.
class UnavailablePhotoFilePicker final : public PhotoFilePicker {
public:
    QCoro::Task<std::optional<PickedPhotoFile>> pickFile(PhotoFileFilter) override {
        co_return std::nullopt;
    }
};

}  // namespace nembra
