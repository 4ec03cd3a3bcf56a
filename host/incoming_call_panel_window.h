#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickView>
#include <QString>

#include "host/incoming_call_panel_view.h"

namespace nembra::host {

// The real incoming-call panel: a frameless 340 by 124 window that stays above other windows,
// takes no focus and shows no task-bar entry. Its content is IncomingCallPanel.qml, which reads
// the properties below and calls the three invokables.
class IncomingCallPanelWindow final : public QQuickView, public IncomingCallPanelView {
    Q_OBJECT
    Q_PROPERTY(QString callerName READ callerName NOTIFY identityChanged)
    Q_PROPERTY(QString callerNumber READ callerNumber NOTIFY identityChanged)
    Q_PROPERTY(bool symbolsAvailable READ symbolsAvailable CONSTANT)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface2 READ surface2 NOTIFY paletteChanged)
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor text2 READ text2 NOTIFY paletteChanged)
    Q_PROPERTY(QColor dividerStrong READ dividerStrong NOTIFY paletteChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryDeep READ primaryDeep NOTIFY paletteChanged)
    Q_PROPERTY(QColor coralSoft READ coralSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor coralInk READ coralInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor green READ green NOTIFY paletteChanged)

public:
    // `attentionTarget` is the window whose attention request marks the program (the main
    // window); it may be gone later.
    explicit IncomingCallPanelWindow(QWindow* attentionTarget);

    void setActions(Actions actions) override { actions_ = std::move(actions); }
    void setIdentity(const QString& callerName, const QString& callerNumber) override;
    void applyPalette(const IncomingCallPanelPalette& palette) override;
    void showAt(std::optional<QPoint> topLeft) override;
    void hide() override { QQuickView::hide(); }
    bool isVisible() const override { return QQuickView::isVisible(); }
    void requestAttention() override;

    QString callerName() const { return callerName_; }
    QString callerNumber() const { return callerNumber_; }
    // Whether the icon font is there; without it the buttons show their titles alone and the
    // dismiss button a "×".
    bool symbolsAvailable() const { return symbolsAvailable_; }
    QColor surface() const { return IncomingCallPanelPalette::color(palette_.surface); }
    QColor surface2() const { return IncomingCallPanelPalette::color(palette_.surface2); }
    QColor text() const { return IncomingCallPanelPalette::color(palette_.text); }
    QColor text2() const { return IncomingCallPanelPalette::color(palette_.text2); }
    QColor dividerStrong() const { return IncomingCallPanelPalette::color(palette_.dividerStrong); }
    QColor primary() const { return IncomingCallPanelPalette::color(palette_.primary); }
    QColor primaryDeep() const { return IncomingCallPanelPalette::color(palette_.primaryDeep); }
    QColor coralSoft() const { return IncomingCallPanelPalette::color(palette_.coralSoft); }
    QColor coralInk() const { return IncomingCallPanelPalette::color(palette_.coralInk); }
    QColor green() const { return IncomingCallPanelPalette::color(palette_.green); }

    Q_INVOKABLE void answer();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void dismiss();

signals:
    void identityChanged();
    void paletteChanged();

private:
    QPointer<QWindow> attentionTarget_;
    Actions actions_;
    QString callerName_;
    QString callerNumber_;
    IncomingCallPanelPalette palette_ = IncomingCallPanelPalette::dark();
    bool symbolsAvailable_ = false;
};

}  // namespace nembra::host
