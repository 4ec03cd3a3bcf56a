#pragma once

#include <QString>

namespace nembra::host {

// Whether OpenGL here can only be Mesa's software rasteriser (llvmpipe, softpipe): it is asked
// for outright (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER), or `deviceDir` (/dev) holds no GPU
// render node and no NVIDIA device. Told from the device files, without loading a GL driver.
bool openGlIsSoftwareOnly(const QString& deviceDir = QStringLiteral("/dev"));

// Where OpenGL can only be a software rasteriser, Qt Quick draws with its own software renderer
// instead: the same pictures for this program's views, without the rasteriser's shader compiler
// and buffers in memory. A backend chosen by the user (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands.
// Call after the application is made and before the first Qt Quick window.
void chooseSceneGraphBackend();

}  // namespace nembra::host
