/*
 * Drives the panel's view and turns its buttons into channel calls. The methods share callId_:
 * show sets it, dismiss and perform clear it, and perform sends nothing while it is empty. Hiding
 * the panel with its dismiss button leaves it set.
 */
#include "host/incoming_call_panel_controller.h"

#include "lib/core/platform/method_channel.h"

namespace nembra::host {

IncomingCallPanelController::IncomingCallPanelController(
    const MethodChannel& channel, std::unique_ptr<IncomingCallPanelView> view)
    : channel_(channel), view_(std::move(view)) {
    // The callbacks capture this, so the controller must stay at the same address once built.
    view_->setActions({
        .answer = [this] { perform(QStringLiteral("answer")); },
        .decline = [this] { perform(QStringLiteral("decline")); },
        .dismiss = [this] { hidePanel(); },
    });
    view_->setIdentity(QStringLiteral("Unknown"), QString());
    view_->applyPalette(palette_);
}

// On an area of 1920 by 1040 at (0, 0), x is 1920 - 340 - 24 = 1556 and y is 1040 - 124 - 24 =
// 892.
QPoint IncomingCallPanelController::placement(const QRect& available) {
    return {available.x() + available.width() - kPanelSize.width() - kScreenInset,
            available.y() + available.height() - kPanelSize.height() - kScreenInset};
}

void IncomingCallPanelController::show(const QString& callId, const QString& callerName,
                                       const QString& callerNumber,
                                       std::optional<QRect> screenArea) {
    callId_ = callId;
    setIdentity(callerName, callerNumber);
    view_->showAt(screenArea ? std::optional(placement(*screenArea)) : std::nullopt);
    view_->requestAttention();
}

void IncomingCallPanelController::updateIdentity(const QString& callId, const QString& callerName,
                                                 const QString& callerNumber) {
    // Keeps a late update for an earlier call from overwriting the one shown.
    if (callId == callId_ && view_->isVisible()) {
        setIdentity(callerName, callerNumber);
    }
}

void IncomingCallPanelController::dismiss() {
    callId_.clear();
    view_->hide();
}

void IncomingCallPanelController::hidePanel() {
    view_->hide();
}

void IncomingCallPanelController::perform(const QString& action) {
    if (callId_.isEmpty()) {
        return;
    }
    // The id is taken out before the view and the channel are called, so a second click finds it
    // empty and sends nothing.
    const QString callId = std::exchange(callId_, QString());
    view_->hide();
    channel_.invoke(action, ChannelValue::Map{{QStringLiteral("callId"), callId}});
}

void IncomingCallPanelController::setPalette(const IncomingCallPanelPalette& palette) {
    palette_ = palette;
    view_->applyPalette(palette_);
}

void IncomingCallPanelController::setIdentity(const QString& callerName,
                                              const QString& callerNumber) {
    view_->setIdentity(callerName.isEmpty() ? QStringLiteral("Unknown") : callerName, callerNumber);
}

}  // namespace nembra::host
