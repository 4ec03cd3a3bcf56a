#pragma once

#include <memory>

class QQuickView;

namespace nembra {

class AppRuntime;

// The App library's entry point. The host calls it once, on the GUI thread, after it has made
// `view` the content of its main window; it starts the diagnostics, prepares the window and
// mounts the bootstrap view. The host keeps the returned runtime until the program ends.
[[nodiscard]] std::unique_ptr<AppRuntime> appMain(QQuickView& view);

}  // namespace nembra
