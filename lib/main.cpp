#include "lib/main.h"

#include <QColor>
#include <QCoreApplication>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>

#include "lib/app_runtime.h"

namespace nembra {
namespace {

constexpr QSize kInitialSize{1280, 910};
constexpr QSize kMinimumSize{980, 680};
const QColor kBackground = QColor::fromRgb(11, 20, 24);

void prepareWindow(QQuickView& view) {
    view.setTitle(QStringLiteral("Nembra"));
    view.setColor(kBackground);
    view.setMinimumSize(kMinimumSize);
    view.resize(kInitialSize);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
}

}  // namespace

void AppRuntimeDeleter::operator()(AppRuntime* runtime) const {
    delete runtime;
}

AppHandle appMain(QQuickView& view, ChannelMessenger hostChannels) {
    AppHandle runtime(
        new AppRuntime(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                       QCoreApplication::applicationPid(), std::move(hostChannels)));
    runtime->start();
    prepareWindow(view);
    view.setSource(QUrl(QStringLiteral("qrc:/Nembra/App/BootstrapApp.qml")));
    return runtime;
}

}  // namespace nembra
