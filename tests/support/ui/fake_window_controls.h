#pragma once

#include <QStringList>

#include "lib/core/ui/window_controls.h"

namespace nembra::testing {

// A window that records the operations asked of it and keeps its maximised state.
class FakeWindowControls final : public WindowControls {
public:
    void close() override { calls.append("close"); }
    void minimize() override { calls.append("minimize"); }
    void maximize() override {
        calls.append("maximize");
        maximized = true;
    }
    void restore() override {
        calls.append("restore");
        maximized = false;
    }
    bool isMaximized() const override { return maximized; }
    void startSystemMove() override { calls.append("move"); }

    bool maximized = false;
    QStringList calls;
};

}  // namespace nembra::testing
