#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/platform/channel_messenger.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"

namespace ortane {
class MediaEngine;
}

namespace nembra {

class AudioPlayer;
class AvatarController;
class CallerIdentityResolver;
class CloudContactsController;
class DesktopNotifications;
class EphemeralAudioFileFactory;
class SessionController;
class ThreeWayController;
class VoiceService;

// What the signed-in window is built from besides the session controller. Everything here
// belongs to the services and outlives the window.
struct ShellServices {
    VoiceService& voice;
    CallerIdentityResolver& identities;
    // None where the deployment names no conference backend.
    ThreeWayController* threeWay = nullptr;
    CloudContactsController& cloudContacts;
    AvatarController& avatars;
    ortane::MediaEngine& media;
    DesktopNotifications& notifications;
    // Private playback copies of voicemail recordings.
    EphemeralAudioFileFactory& playbackFiles;
    // A player on the chosen speaker (or a silent sink where no sound server is used).
    std::function<std::unique_ptr<AudioPlayer>()> makePlayer;
    // The private temporary folder the generated call tones are kept in.
    QString temporaryDirectory;
    // The library's side of the channels to the host (the incoming-call panel).
    ChannelMessenger hostChannels;
};

// One step of building the application's services, in the order they must come into being.
struct BootstrapStep {
    QString name;
    std::function<QCoro::Task<>()> build;
    // Undoes the step when a later one fails; empty when the step needs no undoing.
    std::function<QCoro::Task<>()> release;
};

// The application's long-lived services, built step by step and owned here. The composition
// root runs the steps and, from then on, reaches everything through the session controller.
class AppServices {
public:
    virtual ~AppServices() = default;

    virtual std::vector<BootstrapStep> steps() = 0;
    // Only once every step has been built.
    virtual SessionController& controller() = 0;
    // Disposes the session controller, which disposes what it follows.
    virtual void disposeController() = 0;
    [[nodiscard]] virtual QCoro::Task<> closeDatabase() = 0;
    // What the signed-in window needs; none where the services build no window (tests of the
    // start-up alone).
    virtual std::optional<ShellServices> shellServices() { return std::nullopt; }
    // What the steps had to reset to open the user's data.
    virtual StartupRepairs repairs() const { return {}; }
};

}  // namespace nembra
