#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/softphone/domain/app_appearance.h"
#include "lib/features/voice/domain/voice_connection_phase.h"

namespace nembra {

// One audio device the voice service offers.
struct SettingsAudioDevice {
    QString id;
    QString label;
};

// One run of the local microphone and speaker test (serves one start only). Close it, and wait
// for the close, before the devices are opened again.
class SettingsAudioTest {
public:
    struct Callbacks {
        std::function<void(double level)> level;  // 0..1
        std::function<void()> timeout;
        std::function<void(std::exception_ptr failure)> error;
    };

    virtual ~SettingsAudioTest() = default;
    [[nodiscard]] virtual QCoro::Task<> start(QString microphoneId, QString speakerId,
                                              bool playThroughSpeaker, Callbacks callbacks) = 0;
    [[nodiscard]] virtual QCoro::Task<> close() = 0;
};

// What the settings screen reads of the session controller and the operations it calls. Every
// operation throws on failure; the exception's text form is what the user is shown.
class SettingsScreenSource {
public:
    using ListenerId = int;

    virtual ~SettingsScreenSource() = default;

    virtual std::optional<UserSession> session() const = 0;
    virtual QList<UserDevice> devices() const = 0;
    virtual AppAppearance appearance() const = 0;
    virtual QString speakerId() const = 0;
    virtual QString microphoneId() const = 0;
    virtual QList<SettingsAudioDevice> audioInputs() const = 0;
    virtual QList<SettingsAudioDevice> audioOutputs() const = 0;
    virtual bool hasCurrentCall() const = 0;
    virtual VoiceConnectionPhase connectionPhase() const = 0;
    // The voice set-up error, else the registration error.
    virtual std::optional<QString> sipError() const = 0;
    virtual bool synchronizing() const = 0;
    virtual std::optional<QDateTime> lastSynchronizedAt() const = 0;
    virtual std::optional<QString> synchronizationMessage() const = 0;
    // "Version 1.2 (build 7)" once the version is read; none until then.
    virtual std::optional<QString> versionLabel() const = 0;

    [[nodiscard]] virtual QCoro::Task<> setAppearance(AppAppearance appearance) = 0;
    [[nodiscard]] virtual QCoro::Task<> setDnd(bool enabled) = 0;
    [[nodiscard]] virtual QCoro::Task<> selectDevice(UserDevice device, bool allowTakeover) = 0;
    [[nodiscard]] virtual QCoro::Task<> setCallerId(QString number) = 0;
    [[nodiscard]] virtual QCoro::Task<> setSpeaker(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> setMicrophone(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> synchronize() = 0;
    [[nodiscard]] virtual QCoro::Task<> signOut() = 0;
    virtual std::unique_ptr<SettingsAudioTest> createAudioTest() = 0;

    // Told after every change of the values above.
    virtual ListenerId addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerId id) = 0;
};

}  // namespace nembra
