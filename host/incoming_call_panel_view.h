#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

#include "host/incoming_call_panel_palette.h"

namespace nembra::host {

// The incoming-call panel as its controller drives it: a small window that floats above
// others without taking focus. Tests put a recording fake in its place.
class IncomingCallPanelView {
public:
    struct Actions {
        std::function<void()> answer;
        std::function<void()> decline;
        std::function<void()> dismiss;
    };

    virtual ~IncomingCallPanelView() = default;

    // What the panel's three buttons do.
    virtual void setActions(Actions actions) = 0;
    virtual void setIdentity(const QString& callerName, const QString& callerNumber) = 0;
    virtual void applyPalette(const IncomingCallPanelPalette& palette) = 0;
    // Brings the panel to the front at `topLeft`, or where it was when there is no position.
    virtual void showAt(std::optional<QPoint> topLeft) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Asks the desktop to draw the user's attention to the program until they turn to it.
    virtual void requestAttention() = 0;
};

}  // namespace nembra::host
