/*
 * Declares the adapters that stand between the application's controllers and the interfaces of the
 * desktop frame and screens, so that the presentation code never holds a controller directly. Each
 * adapter keeps references to controllers it does not own, which therefore have to outlive it.
 * Outgoing calls leave through one shared callback type instead of the call controller. The frame,
 * home, voicemail and troubleshooting adapters offer no change notice, so their users must be told
 * to read again, while contacts and settings accept listeners of their own.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "lib/core/async/lifetime.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/softphone/presentation/desktop_session_view.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_source.h"
#include "lib/features/softphone/presentation/screens/home_screen_source.h"
#include "lib/features/softphone/presentation/screens/settings_screen_source.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_source.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_source.h"

namespace nembra {

class AppLog;

// The shell's start of an outgoing audio call, from any screen: name, number and initials.
using ShellCallStart = std::function<void(const QString&, const QString&, const QString&)>;

// One listener on two notifiers, under one id; whatever is still registered goes with it.
class MergedChangeListeners {
public:
    // Registers nothing yet; that happens in add. The order of the two notifiers fixes which half
    // of each stored pair belongs to which.
    MergedChangeListeners(ChangeNotifier& first, ChangeNotifier& second)
        : first_(first), second_(second) {}
    ~MergedChangeListeners();
    // A copy would hold the same registrations, and both objects would then remove them.
    MergedChangeListeners(const MergedChangeListeners&) = delete;
    MergedChangeListeners& operator=(const MergedChangeListeners&) = delete;

    // The returned id starts at 1 and means something only to remove on this same object, not to
    // either notifier.
    int add(const std::function<void()>& listener);
    void remove(int id);

private:
    ChangeNotifier& first_;
    ChangeNotifier& second_;
    // Own id mapped to the ids given by the first and the second notifier, in that order.
    std::map<int, std::pair<int, int>> ids_;
    // Counts up and is never set back when a listener goes, so a late remove with an old id cannot
    // hit a newer listener.
    int lastId_ = 0;
};

// The session controller as the shell's frame reads it.
class ShellSessionView final : public DesktopSessionView {
public:
    explicit ShellSessionView(SessionController& session) : session_(session) {}

    std::optional<DesktopAccount> account() const override;
    VoiceConnectionPhase connectionPhase() const override;
    int voicemailCount() const override;
    int unreadVoicemailCount() const override;
    // Builds a fresh value on each call; a pill kept by the caller does not follow later changes.
    QueuePillState queueState() const override;
    std::optional<DesktopNotice> notice() const override;
    // The task is the only way to learn of the end or of an exception, so it must not be dropped;
    // the same holds for the other task methods in these classes.
    [[nodiscard]] QCoro::Task<void> signOut() override;
    [[nodiscard]] QCoro::Task<void> setQueueSession(bool active) override;
    [[nodiscard]] QCoro::Task<void> setQueueStatus(QString availability) override;

private:
    SessionController& session_;
};

// The call controller as the shell's frame reads it.
class ShellCallView final : public DesktopCallView {
public:
    explicit ShellCallView(CallController& calls) : calls_(calls) {}

    std::optional<CallPhase> callPhase() const override;
    // False both for an audio call and for no call; callPhase tells these two apart.
    bool isVideoCall() const override;
    bool hasCurrentCall() const override;
    std::optional<QString> error() const override;

private:
    CallController& calls_;
};

// The home screen's data from two controllers: recent calls from the session, the phase from the
// call controller. It has no listeners, so its model has to be refreshed from outside.
class ShellHomeSource final : public HomeScreenSource {
public:
    ShellHomeSource(SessionController& session, CallController& calls, ShellCallStart startCall)
        : session_(session), calls_(calls), startCall_(std::move(startCall)) {}

    std::vector<RecentCall> recentCalls() const override;
    std::optional<CallPhase> callPhase() const override;
    [[nodiscard]] QCoro::Task<void> startCall(QString name, QString number,
                                              QString initials) override;

private:
    SessionController& session_;
    CallController& calls_;
    // Called without a check, so it must not be empty.
    ShellCallStart startCall_;
};

// The voicemail operations; a failed folder change or deletion is logged and shown as a
// transient message, and the list stays as the session holds it.
class ShellVoicemailSource final : public VoicemailScreenSource {
public:
    // The message handler may be empty, in which case failures are only logged. The call starter
    // may not.
    ShellVoicemailSource(SessionController& session, ShellCallStart startCall, AppLog& log,
                         std::function<void(const QString&)> showMessage)
        : session_(session),
          startCall_(std::move(startCall)),
          log_(log),
          showMessage_(std::move(showMessage)) {}

    std::vector<VoicemailMessage> voicemails() const override;
    [[nodiscard]] QCoro::Task<void> updateFolder(QString id, QString folder) override;
    // Passes a failure on to the caller instead of reporting it.
    [[nodiscard]] QCoro::Task<VoicemailDetails> loadDetails(QString id) override;
    [[nodiscard]] QCoro::Task<void> deleteForever(QString id) override;
    [[nodiscard]] QCoro::Task<void> startCall(QString name, QString number,
                                              QString initials) override;

private:
    // Shared end of the failed folder change and the failed deletion; the operation is the name
    // under which the log shows it.
    void report(const QString& operation, std::exception_ptr failure);

    SessionController& session_;
    ShellCallStart startCall_;
    AppLog& log_;
    std::function<void(const QString&)> showMessage_;
    // Declared last and so destroyed first, while the log reference and the message handler that
    // report uses after an await still exist.
    Lifetime lifetime_;
};

// Joins the session's contacts with the directory's loading state and company preferences, and
// announces changes of either.
class ShellContactsSource final : public ContactsScreenSource {
public:
    ShellContactsSource(SessionController& session, CloudContactsController& directory,
                        ShellCallStart startCall);

    QList<Contact> contacts() const override;
    bool directorySyncing() const override;
    std::optional<QString> companyPreferencesError() const override;
    [[nodiscard]] QCoro::Task<> loadCompanyPreferences(bool force) override;
    // Throws ContactPreferenceFailure, with a text for the user, when the directory refuses;
    // toggleContactHidden does the same.
    [[nodiscard]] QCoro::Task<> toggleContactFavorite(QString contactId) override;
    [[nodiscard]] QCoro::Task<> toggleContactHidden(QString contactId) override;
    void startCall(const QString& name, const QString& number, const QString& initials) override;
    ListenerId addChangeListener(std::function<void()> listener) override;
    void removeChangeListener(ListenerId id) override;

private:
    SessionController& session_;
    CloudContactsController& directory_;
    ShellCallStart startCall_;
    // Listens to the session and the directory. Listeners the screen leaves behind are removed
    // when this source goes, so both must still exist then.
    MergedChangeListeners listeners_;
};

// Reads and changes settings through the session, and asks the call controller only whether a call
// is on.
class ShellSettingsSource final : public SettingsScreenSource {
public:
    // The audio test factory must not be empty. The version label may be missing at first and be
    // supplied later through setVersionLabel.
    ShellSettingsSource(SessionController& session, CallController& calls,
                        std::function<std::unique_ptr<SettingsAudioTest>()> makeAudioTest,
                        std::optional<QString> versionLabel)
        : session_(session),
          calls_(calls),
          makeAudioTest_(std::move(makeAudioTest)),
          versionLabel_(std::move(versionLabel)),
          listeners_(session, calls) {}

    // Only stores the label, which versionLabel() returns from the next read on; no listener is
    // called.
    void setVersionLabel(QString label) { versionLabel_ = std::move(label); }

    std::optional<UserSession> session() const override;
    QList<UserDevice> devices() const override;
    AppAppearance appearance() const override;
    QString speakerId() const override;
    QString microphoneId() const override;
    QList<SettingsAudioDevice> audioInputs() const override;
    QList<SettingsAudioDevice> audioOutputs() const override;
    bool hasCurrentCall() const override;
    VoiceConnectionPhase connectionPhase() const override;
    std::optional<QString> sipError() const override;
    bool synchronizing() const override;
    std::optional<QDateTime> lastSynchronizedAt() const override;
    std::optional<QString> synchronizationMessage() const override;
    std::optional<QString> versionLabel() const override { return versionLabel_; }

    [[nodiscard]] QCoro::Task<> setAppearance(AppAppearance appearance) override;
    [[nodiscard]] QCoro::Task<> setDnd(bool enabled) override;
    // Throws StaleSessionError when the controller reports that the change was not made;
    // setCallerId follows the same rule.
    [[nodiscard]] QCoro::Task<> selectDevice(UserDevice device, bool allowTakeover) override;
    [[nodiscard]] QCoro::Task<> setCallerId(QString number) override;
    [[nodiscard]] QCoro::Task<> setSpeaker(QString deviceId) override;
    [[nodiscard]] QCoro::Task<> setMicrophone(QString deviceId) override;
    [[nodiscard]] QCoro::Task<> synchronize() override;
    [[nodiscard]] QCoro::Task<> signOut() override;
    // Each call runs the factory again, and the caller owns the test it gets.
    std::unique_ptr<SettingsAudioTest> createAudioTest() override { return makeAudioTest_(); }

    ListenerId addChangeListener(std::function<void()> listener) override;
    void removeChangeListener(ListenerId id) override;

private:
    SessionController& session_;
    CallController& calls_;
    std::function<std::unique_ptr<SettingsAudioTest>()> makeAudioTest_;
    std::optional<QString> versionLabel_;
    MergedChangeListeners listeners_;
};

// The session as the troubleshooting screen needs it: a snapshot of the voice facts and the state
// of synchronization.
class ShellTroubleshootingSession final : public TroubleshootingSession {
public:
    explicit ShellTroubleshootingSession(SessionController& session) : session_(session) {}

    TroubleshootingVoiceFacts voiceFacts() const override;
    bool isSynchronizing() const override;
    bool hasSynchronized() const override;
    std::optional<QString> synchronizationMessage() const override;
    [[nodiscard]] QCoro::Task<void> synchronize() override;

private:
    SessionController& session_;
};

}  // namespace nembra
