#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/core/ui/sp_colors.h"
#include "lib/features/softphone/presentation/desktop_session_view.h"

namespace nembra {

class AppLog;
class SpTheme;

// The queue agent's pill: its line while the agent check runs, the indicator and status text,
// the session clock, and the four commands as buttons with their texts, colours and gates.
class QueuePillModel final : public QObject {
    Q_OBJECT
    // "hidden" (not an agent), "checking" (not yet known) or "pill".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString checkingText READ checkingText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "spinner", "error", "sync" or "dot".
    Q_PROPERTY(QString indicator READ indicator NOTIFY changed)
    Q_PROPERTY(QColor indicatorColor READ indicatorColor NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(QColor elapsedColor READ elapsedColor NOTIFY changed)
    Q_PROPERTY(bool showOnCallLabel READ showOnCallLabel NOTIFY changed)
    // Maps of "key", "label", "foreground", "background", "enabled", "selected", "width".
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    // The view's fixed texts.
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    static QVariantMap fixedTexts();
    QueuePillModel(DesktopSessionView& session, const SpTheme& theme, Clock& clock,
                   TimerSource& timers, AppLog* log = nullptr, QObject* parent = nullptr);

    // The session controller changed: read the queue state again and follow the session clock.
    void refresh();

    QString mode() const;
    QString checkingText() const;
    QString statusText() const;
    QString indicator() const;
    QColor indicatorColor() const;
    QString elapsed() const;
    QColor elapsedColor() const;
    bool showOnCallLabel() const;
    QVariantList buttons() const;
    bool ticking() const { return ticker_ != nullptr; }

    // Runs the command of a button: "login", "logout", "ready" or "away".
    Q_INVOKABLE void act(const QString& command);

signals:
    void changed();
    // A failed command's text for a transient message.
    void failed(const QString& message);

private:
    bool waiting() const;
    QColor dotColor() const;
    QColor color(QRgb SpColors::*member) const;
    [[nodiscard]] QCoro::Task<void> run(QString command);

    DesktopSessionView& session_;
    const SpTheme& theme_;
    Clock& clock_;
    TimerSource& timers_;
    AppLog* log_;
    QueuePillState state_;
    std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace nembra
