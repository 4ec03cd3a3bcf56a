/*
 * Turns a snapshot of the queue state into the pill's mode, texts, colours and buttons, and sends
 * button commands to the session. Each refresh replaces the snapshot, and the getters compute from
 * it when the view reads them, so one changed signal is enough to update everything. While a
 * session is active a one-second ticker emits that signal to move the clock on. Commands run as
 * coroutines that never write the snapshot; their outcome shows after the next refresh.
 */
#include "lib/features/softphone/presentation/queue_pill_model.h"

#include <QPointer>
#include <QVariantMap>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "lib/features/queue/domain/queue_session_reading.h"

namespace nembra {
namespace {

// The width is found by the label's text, so a label reworded in buttons() must be reworded here
// too or it falls to 54, the width meant for "Ready" and "Away".
int buttonWidth(const QString& label) {
    if (label == u"Begin session") {
        return 102;
    }
    if (label == u"End session") {
        return 90;
    }
    return label == u"On Call" ? 64 : 54;
}

}  // namespace

QueuePillModel::QueuePillModel(DesktopSessionView& session, const SpTheme& theme, Clock& clock,
                               TimerSource& timers, AppLog* log, QObject* parent)
    : QObject(parent), session_(session), theme_(theme), clock_(clock), timers_(timers), log_(log) {
    // Colours are looked up in the palette on each read, so a theme change only needs the signal.
    connect(&theme, &SpTheme::paletteChanged, this, &QueuePillModel::changed);
    refresh();
}

void QueuePillModel::refresh() {
    state_ = session_.queueState();
    // A running ticker is kept, because refresh may come often and a restart each time would delay
    // the next tick.
    if (state_.active && ticker_ == nullptr) {
        ticker_ = timers_.repeating(std::chrono::seconds(1), [this] { Q_EMIT changed(); });
    } else if (!state_.active) {
        ticker_.reset();
    }
    Q_EMIT changed();
}

QString QueuePillModel::mode() const {
    // An unset isAgent means the check has not finished, which differs from false, where the pill
    // is hidden.
    if (!state_.isAgent) {
        return QStringLiteral("checking");
    }
    return *state_.isAgent ? QStringLiteral("pill") : QStringLiteral("hidden");
}

QString QueuePillModel::checkingText() const {
    return state_.error.value_or(QStringLiteral("Checking queue access…"));
}

bool QueuePillModel::waiting() const {
    return !(state_.hydrated && !state_.stale && !state_.pending);
}

QString QueuePillModel::statusText() const {
    std::optional<QString> text;
    if (!state_.online) {
        text = QStringLiteral("Offline — queue changes are unavailable.");
    } else if (state_.stale) {
        text = QStringLiteral("Refreshing queue status…");
    } else if (!state_.live) {
        text = QStringLiteral("Live updates reconnecting");
    }
    // An error overrides the connection texts chosen above: offline with an error shows the error.
    if (state_.error) {
        text = state_.error;
    }
    if (!text) {
        text = waiting() ? QStringLiteral("Waiting for server confirmation")
                         : QStringLiteral("Live queue updates");
    }
    return *text;
}

QString QueuePillModel::indicator() const {
    // The spinner goes before the error, so a pending command with an error set shows the spinner
    // beside the error's text.
    if (waiting()) {
        return QStringLiteral("spinner");
    }
    if (state_.error) {
        return QStringLiteral("error");
    }
    return state_.stale || !state_.live ? QStringLiteral("sync") : QStringLiteral("dot");
}

// The pointer to member names a palette entry rather than a value, so the colour follows the theme
// in use.
QColor QueuePillModel::color(QRgb SpColors::*member) const {
    return QColor::fromRgba(theme_.palette().*member);
}

QColor QueuePillModel::dotColor() const {
    if (!state_.active) {
        return color(&SpColors::text3);
    }
    // A call outranks availability: an agent who is "away" but on a call gets the primary colour,
    // not yellow.
    if (state_.onCall) {
        return color(&SpColors::primary);
    }
    return state_.availability == u"away" ? color(&SpColors::yellow) : color(&SpColors::green);
}

QColor QueuePillModel::indicatorColor() const {
    if (indicator() == u"spinner") {
        return color(&SpColors::primary);
    }
    return indicator() == u"error" ? color(&SpColors::coralInk) : dotColor();
}

QString QueuePillModel::elapsed() const {
    if (!state_.active) {
        return QStringLiteral("--:--:--");
    }
    // An active session whose start is not known yet counts from now.
    const QDateTime now = clock_.now();
    // Both arguments come from one clock reading, so an unknown start gives a difference of
    // exactly zero.
    return queueElapsed(state_.startedAt.value_or(now), now);
}

QColor QueuePillModel::elapsedColor() const {
    return state_.active ? color(&SpColors::text) : color(&SpColors::text3);
}

bool QueuePillModel::showOnCallLabel() const {
    // With availability "ready" or "away" the selected button already reads "On Call"; the
    // separate label covers a call without any availability.
    return state_.active && state_.onCall && !state_.availability;
}

QVariantList QueuePillModel::buttons() const {
    auto button = [](QString key, QString label, QColor foreground, QColor background, bool enabled,
                     bool selected) {
        const int width = buttonWidth(label);
        return QVariantMap{{"key", key},
                           {"label", label},
                           {"foreground", foreground},
                           {"background", background},
                           {"enabled", enabled},
                           {"selected", selected},
                           {"width", width}};
    };
    QVariantList result;
    if (!state_.active) {
        result.append(button("login", "Begin session", QColor(Qt::white), color(&SpColors::primary),
                             state_.canAct, false));
        return result;
    }
    for (const QString value : {QStringLiteral("ready"), QStringLiteral("away")}) {
        const bool selected = state_.availability == value;
        const bool ready = value == u"ready";
        const QColor accent = ready ? color(&SpColors::green) : color(&SpColors::yellow);
        QString label = ready ? QStringLiteral("Ready") : QStringLiteral("Away");
        QColor foreground = selected ? accent : color(&SpColors::text3);
        // Only the label and text colour change during a call. The key stays "ready" or "away",
        // and the tint behind the text still comes from that availability's accent.
        if (state_.onCall && selected) {
            label = QStringLiteral("On Call");
            foreground = color(&SpColors::primary);
        }
        QColor background = Qt::transparent;
        if (selected) {
            background = accent;
            background.setAlphaF(0.13f);
        }
        // The selected status is disabled, so the button cannot send the status already in force.
        result.append(
            button(value, label, foreground, background, state_.canAct && !selected, selected));
    }
    result.append(button("logout", "End session", color(&SpColors::coralInk),
                         color(&SpColors::coralSoft), state_.canAct, false));
    return result;
}

void QueuePillModel::act(const QString& command) {
    // The command is started without being waited for, so act returns while the session may still
    // be working.
    QCoro::connect(run(command), this, [] {});
}

QCoro::Task<void> QueuePillModel::run(QString command) {
    // This model can be destroyed while the command is awaited. The session and log are therefore
    // taken into locals, and after the await the model is reached only through the guarded
    // pointer. The session and the log must themselves outlive the command.
    QPointer<QueuePillModel> self(this);
    DesktopSessionView& session = session_;
    AppLog* log = log_;
    try {
        if (command == u"login" || command == u"logout") {
            co_await session.setQueueSession(command == u"login");
        } else {
            // Whatever is not "login" or "logout" is passed on as an availability, without a check
            // here.
            co_await session.setQueueStatus(command);
        }
        co_return;
    } catch (const std::exception& error) {
        if (log != nullptr) {
            log->error(LogSource::app, QStringLiteral("desktop_page_header._act"), error);
        }
    }
    // Only a caught exception leads here, as success has already returned. The user sees the
    // session's own error text if there is one; the exception's details go to the log alone.
    if (self) {
        const auto error = session.queueState().error;
        Q_EMIT self->failed(error.value_or(QStringLiteral("Queue change could not be confirmed.")));
    }
}

QVariantMap QueuePillModel::fixedTexts() {
    return {
        {"label", QStringLiteral("Queue status")},
        {"onCall", QStringLiteral("On Call")},
        {"elapsedLabel", QStringLiteral("Queue session elapsed time")},
    };
}

}  // namespace nembra
