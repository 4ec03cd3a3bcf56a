/*
 * Shows the caller in a small Qt Quick window and passes button presses back. Data goes in through
 * setIdentity and applyPalette, which store it and emit a change signal so that QML bindings read
 * the getters again. Presses come out through the invokables, which run the callbacks last given
 * to setActions.
 */
#include "host/incoming_call_panel_window.h"

#include <QFontDatabase>
#include <QQmlContext>
#include <QSurfaceFormat>
#include <QUrl>

#include "host/incoming_call_panel_controller.h"

namespace nembra::host {
namespace {

const QString kSymbolFont = QStringLiteral("Material Icons");

void run(const std::function<void()>& action) {
    // Calling an empty std::function throws, so a button with no action set does nothing instead.
    if (action) {
        action();
    }
}

}  // namespace

IncomingCallPanelWindow::IncomingCallPanelWindow(QWindow* attentionTarget)
    : attentionTarget_(attentionTarget),
      symbolsAvailable_(QFontDatabase::families().contains(kSymbolFont)) {
    setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
             Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("Incoming call"));
    // The panel's rounded corners need a see-through window around them.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    // The format counts only when the native window is created, so it has to be set before the
    // first show.
    setFormat(surface);
    setColor(Qt::transparent);
    resize(IncomingCallPanelController::kPanelSize);
    // Equal minimum and maximum sizes ask the window manager to keep the panel from being resized.
    setMinimumSize(IncomingCallPanelController::kPanelSize);
    setMaximumSize(IncomingCallPanelController::kPanelSize);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Has to come before setSource, which evaluates the bindings while it loads; `panel` would be
    // undefined to them otherwise.
    rootContext()->setContextProperty(QStringLiteral("panel"), this);
    setSource(QUrl(QStringLiteral("qrc:/nembra/host/IncomingCallPanel.qml")));
}

void IncomingCallPanelWindow::setIdentity(const QString& callerName, const QString& callerNumber) {
    callerName_ = callerName;
    callerNumber_ = callerNumber;
    Q_EMIT identityChanged();
}

void IncomingCallPanelWindow::applyPalette(const IncomingCallPanelPalette& palette) {
    palette_ = palette;
    Q_EMIT paletteChanged();
}

void IncomingCallPanelWindow::showAt(std::optional<QPoint> topLeft) {
    if (topLeft) {
        setPosition(*topLeft);
    }
    show();
    raise();
}

void IncomingCallPanelWindow::requestAttention() {
    // The QPointer turns null when the target window is destroyed, and the request is then
    // dropped.
    if (attentionTarget_) {
        // 0: until the user turns to the program.
        attentionTarget_->alert(0);
    }
}

void IncomingCallPanelWindow::answer() {
    run(actions_.answer);
}

void IncomingCallPanelWindow::decline() {
    run(actions_.decline);
}

void IncomingCallPanelWindow::dismiss() {
    run(actions_.dismiss);
}

}  // namespace nembra::host
