#pragma once

#include <memory>

#include "lib/features/softphone/presentation/screens/settings_screen_source.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_source.h"
#include "lib/features/voice/application/local_audio_diagnostics.h"

namespace nembra {

class AppLog;
class PortalFileChooser;

// The report actions on the desktop: the clipboard, and the desktop portal's save dialog. Where
// the desktop runs no portal, a report goes into the user's download folder under the suggested
// name, and the view says where.
class DesktopTroubleshootingPlatform final : public TroubleshootingPlatform {
public:
    DesktopTroubleshootingPlatform(PortalFileChooser& chooser, AppLog& log)
        : chooser_(chooser), log_(log) {}

    void copyText(const QString& text) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> chooseSaveFile(
        QString suggestedName) override;
    void writeFile(const QString& path, const QByteArray& bytes) override;

private:
    PortalFileChooser& chooser_;
    AppLog& log_;
};

// The settings screen's microphone and speaker test on the media engine.
class EngineAudioTest final : public SettingsAudioTest {
public:
    EngineAudioTest(ortane::MediaEngine& engine, TimerSource& timers, AppLog& log)
        : diagnostics_(engine, timers, log) {}

    [[nodiscard]] QCoro::Task<> start(QString microphoneId, QString speakerId,
                                      bool playThroughSpeaker, Callbacks callbacks) override;
    [[nodiscard]] QCoro::Task<> close() override;

private:
    LocalAudioDiagnostics diagnostics_;
};

}  // namespace nembra
