/*
 * Supplies the desktop shell with session and call state taken straight from public fields.
 * Session operations append a text to `commands` and then suspend in `waitForRelease`, where they
 * finish or throw once `release` emits the signal. They leave the state fields alone: after
 * `signOut` ends, `account` still gives `signedIn` until the test resets it. The call fake is
 * separate and holds state only.
 */
#pragma once

#include <qcorosignal.h>

#include <QObject>
#include <QStringList>
#include <exception>

#include "lib/features/softphone/presentation/desktop_session_view.h"

namespace nembra::testing {

// The session controller as the shell reads it; its operations wait until `release`.
class FakeDesktopSession final : public QObject, public DesktopSessionView {
    Q_OBJECT
public:
    std::optional<DesktopAccount> account() const override { return signedIn; }
    VoiceConnectionPhase connectionPhase() const override { return phase; }
    int voicemailCount() const override { return voicemails; }
    int unreadVoicemailCount() const override { return unread; }
    QueuePillState queueState() const override { return queue; }
    std::optional<DesktopNotice> notice() const override { return latestNotice; }

    QCoro::Task<void> signOut() override {
        commands.append("signOut");
        co_await waitForRelease();
    }
    QCoro::Task<void> setQueueSession(bool active) override {
        commands.append(active ? "login" : "logout");
        co_await waitForRelease();
    }
    QCoro::Task<void> setQueueStatus(QString availability) override {
        // The availability is stored as given, without a prefix, in the same list as "signOut",
        // "login" and "logout", so the list shows the order across all operations.
        commands.append(availability);
        co_await waitForRelease();
    }

    // One emission resumes every operation waiting at that moment; one started later needs another
    // release.
    void release() { Q_EMIT released(); }

    std::optional<DesktopAccount> signedIn = DesktopAccount{.displayName = "Ada Lovelace",
                                                            .username = "ada",
                                                            .accountName = "Acme",
                                                            .initials = "AL",
                                                            .userId = "u1"};
    VoiceConnectionPhase phase = VoiceConnectionPhase::registered;
    int voicemails = 0;
    int unread = 0;
    QueuePillState queue{.isAgent = false};
    std::optional<DesktopNotice> latestNotice;
    QStringList commands;
    std::exception_ptr failure;

signals:
    void released();

private:
    QCoro::Task<void> waitForRelease() {
        co_await qCoro(this, &FakeDesktopSession::released);
        // Checked after resuming, so the outcome is the one set at release time, and it applies to
        // each operation that was waiting.
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

// The call controller as the shell reads it.
class FakeDesktopCalls final : public DesktopCallView {
public:
    std::optional<CallPhase> callPhase() const override { return phase; }
    bool isVideoCall() const override { return video; }
    bool hasCurrentCall() const override { return currentCall; }
    std::optional<QString> error() const override { return errorText; }

    // The fields are independent: setting a phase leaves `hasCurrentCall` false until
    // `currentCall` is set as well.
    std::optional<CallPhase> phase;
    bool video = false;
    bool currentCall = false;
    std::optional<QString> errorText;
};

}  // namespace nembra::testing
