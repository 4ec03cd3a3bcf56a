#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "lib/app/app_services.h"
#include "lib/core/config/deployment_settings.h"
#include "lib/core/platform/channel_messenger.h"
#include "lib/core/storage/qt_keychain_store.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class Clock;
class TimerSource;
class UncaughtErrorHook;

// What the desktop services are built with: the library's long-lived runtime objects, the
// deployment's settings and the user's data folder.
struct DesktopServicesContext {
    Clock& clock;
    TimerSource& timers;
    AppLog& log;
    AppDiagnostics& journal;
    ChannelMessenger hostChannels;
    DeploymentSettings deployment;
    QString dataFolder;
    // The keychain service the vault's items are stored under.
    QString keychainService = QtKeychainStore::kDefaultService;
    // False: no sound server is opened (a test tone is captured, what arrives is discarded).
    bool useAudioDevices = true;
    // Media candidates on 127.0.0.1 only, for peers on the same machine.
    bool loopbackCandidatesOnly = false;
    // Shows the window and brings it in front (answering from a desktop notification).
    std::function<void()> bringWindowForward;
    // The process's hook for errors nobody caught, with the error hooks installed in front of
    // it; none gives the services a hook of their own that only prints.
    UncaughtErrorHook* uncaughtErrors = nullptr;
};

// The real services of the application, in the order the composition root builds them: the
// keychain vault, the stale playback copies removed, the database key and the encrypted
// database, the account service's client and the repository over them, the sleep and wake
// source, the voice service, the cloud identity client with the contact and photo directories,
// the two reachability streams, the queue manager, and the session controller, which then loads
// the saved state.
//
// Three-way calling is held by a stand-in that does nothing until the voice service offers the
// conference hand-over.
std::unique_ptr<AppServices> makeDesktopServices(DesktopServicesContext context);

}  // namespace nembra
