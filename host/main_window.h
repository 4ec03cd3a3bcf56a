#pragma once

#include <QObject>
#include <QQuickView>
#include <QString>

namespace nembra::host {

// The program's one window: a Qt Quick view whose content the App library provides.
class MainWindow final : public QObject {
    Q_OBJECT
public:
    MainWindow();

    QQuickView& view() { return view_; }

    // After the first frame is drawn, saves it as a PNG at `path` and quits the program.
    // Used by the start-up smoke test.
    void screenshotFirstFrameAndQuit(const QString& path);

private:
    QQuickView view_;
};

}  // namespace nembra::host
