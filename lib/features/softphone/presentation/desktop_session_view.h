#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

#include "lib/features/softphone/domain/call_phase.h"
#include "lib/features/voice/domain/voice_connection_phase.h"

namespace nembra {

// The signed-in account as the shell shows it.
struct DesktopAccount {
    QString displayName;
    QString username;
    QString accountName;
    QString initials;
    std::optional<QString> userId;
};

// The queue agent's state as the page header's pill reads it.
struct QueuePillState {
    std::optional<bool> isAgent;  // none while the agent check runs
    bool hydrated = false;
    bool stale = false;
    bool online = true;
    bool live = false;     // the live queue connection is up
    bool pending = false;  // a command awaits confirmation
    std::optional<QString> error;
    bool canAct = false;
    bool active = false;                  // the agent's queue session runs
    bool onCall = false;                  // the session's status is "on_a_call"
    std::optional<QString> availability;  // "ready" or "away"
    std::optional<QDateTime> startedAt;
};

// A message the window shows once, at the bottom: a new serial is a new message.
struct DesktopNotice {
    int serial = 0;
    QString text;
};

// What the desktop shell, its sidebar and its page header need of the session controller.
// The shell's model is told of every change by its owner (`DesktopShellModel::refresh`).
class DesktopSessionView {
public:
    virtual ~DesktopSessionView() = default;

    virtual std::optional<DesktopAccount> account() const = 0;
    virtual VoiceConnectionPhase connectionPhase() const = 0;
    virtual int voicemailCount() const = 0;
    virtual int unreadVoicemailCount() const = 0;
    virtual QueuePillState queueState() const = 0;
    // The latest message for the user, none before the first.
    virtual std::optional<DesktopNotice> notice() const = 0;

    [[nodiscard]] virtual QCoro::Task<void> signOut() = 0;
    [[nodiscard]] virtual QCoro::Task<void> setQueueSession(bool active) = 0;
    [[nodiscard]] virtual QCoro::Task<void> setQueueStatus(QString availability) = 0;
};

// What the shell needs of the call controller.
class DesktopCallView {
public:
    virtual ~DesktopCallView() = default;

    // The phase of the call session, none without one.
    virtual std::optional<CallPhase> callPhase() const = 0;
    virtual bool isVideoCall() const = 0;
    // The voice service has a current call.
    virtual bool hasCurrentCall() const = 0;
    // The call error banner's text, none while there is no error.
    virtual std::optional<QString> error() const = 0;
};

}  // namespace nembra
