#pragma once

#include <memory>

#include "lib/core/platform/channel_messenger.h"

class QQuickView;

namespace nembra {

class AppRuntime;

struct AppRuntimeDeleter {
    void operator()(AppRuntime* runtime) const;
};

// The library's running state as the host holds it, without seeing inside.
using AppHandle = std::unique_ptr<AppRuntime, AppRuntimeDeleter>;

// The App library's entry point. The host calls it once, on the GUI thread, after it has made
// `view` the content of its main window; it starts the diagnostics, prepares the window and
// mounts the bootstrap view. `hostChannels` is the library's side of the method channels to the
// host. The host keeps the returned handle until the program ends.
[[nodiscard]] AppHandle appMain(QQuickView& view, ChannelMessenger hostChannels);

}  // namespace nembra
