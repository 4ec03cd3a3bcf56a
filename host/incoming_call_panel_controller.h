#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "host/incoming_call_panel_palette.h"
#include "host/incoming_call_panel_view.h"

namespace nembra {
class MethodChannel;
}

namespace nembra::host {

// Shows a ringing call in the floating panel and sends the user's Answer or Decline back to
// the App library on the panel channel, once per call.
class IncomingCallPanelController {
public:
    static constexpr QSize kPanelSize{340, 124};
    static constexpr int kScreenInset = 24;

    // `channel` carries "answer" and "decline" and must outlive the controller.
    IncomingCallPanelController(const MethodChannel& channel,
                                std::unique_ptr<IncomingCallPanelView> view);

    // Where the panel goes on a screen whose usable area is `available`: 24 in from its
    // bottom-right corner.
    static QPoint placement(const QRect& available);

    // Shows the panel for `callId`, replacing whatever it showed, in the bottom-right corner of
    // `screenArea` (or where it was, without a screen), and asks for the user's attention.
    void show(const QString& callId, const QString& callerName, const QString& callerNumber,
              std::optional<QRect> screenArea);
    // New name and number, only while the panel is visible for `callId`.
    void updateIdentity(const QString& callId, const QString& callerName,
                        const QString& callerNumber);
    // Forgets the call and hides the panel; nothing is sent.
    void dismiss();
    // The dismiss button: hides the panel but keeps the call.
    void hidePanel();
    // Sends "answer" or "decline" for the call shown, once; then the panel is idle.
    void perform(const QString& action);

    void setPalette(const IncomingCallPanelPalette& palette);

    const QString& callId() const { return callId_; }
    const IncomingCallPanelPalette& palette() const { return palette_; }

private:
    void setIdentity(const QString& callerName, const QString& callerNumber);

    const MethodChannel& channel_;
    std::unique_ptr<IncomingCallPanelView> view_;
    IncomingCallPanelPalette palette_ = IncomingCallPanelPalette::dark();
    QString callId_;
};

}  // namespace nembra::host
