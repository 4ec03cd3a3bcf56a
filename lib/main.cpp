#include "lib/main.h"

#include <QColor>
#include <QQuickView>
#include <QUrl>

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

void appMain(QQuickView& view) {
    prepareWindow(view);
    view.setSource(QUrl(QStringLiteral("qrc:/Nembra/App/BootstrapApp.qml")));
}

}  // namespace nembra
