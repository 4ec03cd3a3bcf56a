#include "host/main_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>

namespace nembra::host {

MainWindow::MainWindow() = default;

void MainWindow::screenshotFirstFrameAndQuit(const QString& path) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&view_, &QQuickWindow::frameSwapped, this, [this, path, connection] {
        disconnect(*connection);
        // Leave the swap before grabbing: grabWindow renders a frame of its own.
        QTimer::singleShot(0, this, [this, path] {
            const QImage frame = view_.grabWindow();
            const bool saved = !frame.isNull() && frame.save(path, "PNG");
            if (!saved) {
                std::fprintf(stderr, "Nembra: could not save the first frame to %s\n",
                             qPrintable(path));
            }
            QGuiApplication::exit(saved ? 0 : 1);
        });
    });
}

}  // namespace nembra::host
