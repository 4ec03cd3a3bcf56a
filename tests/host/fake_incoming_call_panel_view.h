/*
 * Stands in for the panel's window in controller tests by writing each call it gets into a State
 * struct that the test owns. The controller owns the view, so the test reads results from its own
 * State and fires the stored actions through it. Nothing here draws or checks the order of calls.
 */
#pragma once

#include <QStringList>
#include <optional>

#include "host/incoming_call_panel_view.h"

namespace nembra::testing {

// The panel without a window: keeps what the controller asked for.
class FakeIncomingCallPanelView final : public host::IncomingCallPanelView {
public:
    struct State {
        QString callerName;
        QString callerNumber;
        std::optional<host::IncomingCallPanelPalette> palette;
        bool visible = false;
        // Empty both before the first showAt and after a showAt without a position; showCount
        // tells the two apart.
        std::optional<QPoint> lastPosition;
        int showCount = 0;
        int attentionRequests = 0;
        Actions actions;
    };

    // The state outlives the view, which its controller owns.
    explicit FakeIncomingCallPanelView(State& state) : state_(state) {}

    void setActions(Actions actions) override { state_.actions = std::move(actions); }
    void setIdentity(const QString& callerName, const QString& callerNumber) override {
        state_.callerName = callerName;
        state_.callerNumber = callerNumber;
    }
    void applyPalette(const host::IncomingCallPanelPalette& palette) override {
        state_.palette = palette;
    }
    void showAt(std::optional<QPoint> topLeft) override {
        state_.visible = true;
        state_.lastPosition = topLeft;
        ++state_.showCount;
    }
    void hide() override { state_.visible = false; }
    bool isVisible() const override { return state_.visible; }
    void requestAttention() override { ++state_.attentionRequests; }

private:
    State& state_;
};

}  // namespace nembra::testing
