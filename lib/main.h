#pragma once

class QQuickView;

namespace nembra {

// The App library's entry point. The host calls it once, on the GUI thread, after it has made
// `view` the content of its main window; it prepares the window and mounts the bootstrap view.
void appMain(QQuickView& view);

}  // namespace nembra
