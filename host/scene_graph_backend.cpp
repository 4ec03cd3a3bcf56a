/*
 * Decides before the first window whether Qt Quick should draw with its own software renderer. A
 * choice already made, in the environment or through the graphics API setting, ends the decision
 * early. Otherwise environment variables and device files show whether OpenGL would run on the
 * CPU.
 */
#include "host/scene_graph_backend.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace nembra::host {

namespace {

bool backendChosenByUser() {
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
           !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

bool softwareAskedFor() {
    const QByteArray always = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER");
    // Unset, empty, "0" and "false" count as not asked; "1" and even "False" count as asked, since
    // the comparison is exact.
    return (!always.isEmpty() && always != "0" && always != "false") || gallium == "llvmpipe" ||
           gallium == "softpipe";
}

bool hasGpuDevice(const QString& deviceDir) {
    const QDir dri(deviceDir + QStringLiteral("/dri"));
    // QDir::System is needed because render nodes are device files, which QDir::Files alone leaves
    // out.
    return !dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty() ||
           QFileInfo::exists(deviceDir + QStringLiteral("/nvidiactl"));
}

}  // namespace

bool openGlIsSoftwareOnly(const QString& deviceDir) {
    return softwareAskedFor() || !hasGpuDevice(deviceDir);
}

void chooseSceneGraphBackend() {
    if (backendChosenByUser() || QQuickWindow::graphicsApi() == QSGRendererInterface::Software) {
        return;
    }
    if (openGlIsSoftwareOnly()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace nembra::host
