#pragma once

#include <QImage>
#include <QQuickPaintedItem>

namespace nembra {

// A still picture of another item as its window last drew it, so that a view can fade out a
// page that is already gone. The picture is taken at once, from a window on screen.
class SpPageSnapshot : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool captured READ captured NOTIFY capturedChanged)

public:
    explicit SpPageSnapshot(QQuickItem* parent = nullptr);

    bool captured() const { return !image_.isNull(); }

    // Keeps what `source` shows now; false, keeping nothing, when its window is not on screen.
    Q_INVOKABLE bool capture(QQuickItem* source);
    // Lets the picture go.
    Q_INVOKABLE void clear();

    void paint(QPainter* painter) override;

signals:
    void capturedChanged();

private:
    QImage image_;
};

}  // namespace nembra
