#pragma once

namespace nembra {

// The window operations the application's own title bar needs of the window manager.
class WindowControls {
public:
    virtual ~WindowControls() = default;

    // Asks to close the window; the window's life cycle turns that into hiding it.
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    // Hands a drag that began on the title bar to the window manager.
    virtual void startSystemMove() = 0;
};

}  // namespace nembra
