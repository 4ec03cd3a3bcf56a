#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "lib/app/app_services.h"
#include "lib/core/observe/listener_subscription.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class CallController;
class CallViewModel;
class CallerIdentityLookup;
class Clock;
class CloudContactsDirectory;
class CloudDialerSearch;
class ContactsScreenModel;
class ConferenceFlow;
class ConferencePanelModel;
class DesktopShellModel;
class EphemeralVoicemailAudioFiles;
class ExternalDialCoordinator;
class HomeScreenModel;
class IdleDialerModel;
class PhotoFilePicker;
class PortalFileChooser;
class SessionController;
class ShellCallView;
class ShellContactsSource;
class ShellHomeSource;
class ShellSessionView;
class ShellSettingsSource;
class ShellTroubleshootingSession;
class ShellVoicemailSource;
class ShellAvatarPhotos;
class SpAvatarScope;
class SpTheme;
class ThreeWayCallControl;
class TimerSource;
class TransferPickerModel;
class TroubleshootingModel;
class TroubleshootingPlatform;
class VoicemailScreenModel;

struct SignedInShellContext {
    SessionController& session;
    ShellServices services;
    ExternalDialCoordinator& phoneLinks;
    const SpTheme& theme;
    Clock& clock;
    TimerSource& timers;
    AppLog& log;
    AppDiagnostics& journal;
    // Opens an address in the default browser; false when that failed.
    std::function<bool(const QUrl&)> openUrl;
    QUrl helpUrl;
    // Where the window's avatars find their photos; none leaves them all on initials.
    SpAvatarScope* avatarScope = nullptr;
};

// The signed-in window's content for one signed-in period: its own call controller, bound as the
// phone links' dialer, the frame, the call views' models, and the screens' models, each made
// when its screen appears and gone with it. Everything follows the session and call controllers
// through one merged listener.
class SignedInShell final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* frame READ frame CONSTANT)
    Q_PROPERTY(QObject* callView READ callView CONSTANT)
    Q_PROPERTY(QObject* transferPicker READ transferPicker CONSTANT)
    Q_PROPERTY(QObject* conference READ conference CONSTANT)
    Q_PROPERTY(QObject* headerDialer READ headerDialer CONSTANT)
    Q_PROPERTY(QObject* keypadDialer READ keypadDialer CONSTANT)

public:
    explicit SignedInShell(SignedInShellContext context, QObject* parent = nullptr);
    ~SignedInShell() override;

    QObject* frame() const;
    QObject* callView() const;
    QObject* transferPicker() const;
    QObject* conference() const;
    QObject* headerDialer() const;
    QObject* keypadDialer() const;
    CallController& calls() { return *calls_; }
    DesktopShellModel& frameModel() { return *frame_; }

    // The model of a screen ("home", "contacts", "voicemail", "feature-codes", "settings",
    // "profile-photo" or "troubleshooting"), made for the view `owner` and destroyed with it.
    Q_INVOKABLE QObject* screenModel(const QString& key, QObject* owner);

private:
    void buildCalls();
    void buildScreenSources();
    void showPhotos();
    void refresh();
    void startCall(const QString& name, const QString& number, const QString& initials);
    bool isBusy() const;
    QObject* makeScreenModel(const QString& key, QObject* owner);
    QObject* makeVoicemailModel(QObject* owner);

    SignedInShellContext c_;
    std::unique_ptr<ThreeWayCallControl> threeWay_;
    std::unique_ptr<CallerIdentityLookup> identities_;
    std::unique_ptr<CallController> calls_;
    std::unique_ptr<ShellSessionView> sessionView_;
    std::unique_ptr<ShellCallView> callView_;
    std::unique_ptr<DesktopShellModel> frame_;
    std::unique_ptr<CallViewModel> callViewModel_;
    std::unique_ptr<TransferPickerModel> transferPicker_;
    std::unique_ptr<ConferenceFlow> conferenceFlow_;
    std::unique_ptr<ConferencePanelModel> conference_;
    std::unique_ptr<CloudDialerSearch> headerSearch_;
    std::unique_ptr<CloudDialerSearch> keypadSearch_;
    std::unique_ptr<IdleDialerModel> headerDialer_;
    std::unique_ptr<IdleDialerModel> keypadDialer_;
    std::unique_ptr<ShellHomeSource> homeSource_;
    std::unique_ptr<ShellVoicemailSource> voicemailSource_;
    std::unique_ptr<ShellContactsSource> contactsSource_;
    std::unique_ptr<ShellSettingsSource> settingsSource_;
    std::unique_ptr<ShellTroubleshootingSession> troubleshootingSession_;
    std::unique_ptr<TroubleshootingPlatform> troubleshootingPlatform_;
    std::unique_ptr<PortalFileChooser> fileChooser_;
    std::unique_ptr<PhotoFilePicker> photoPicker_;
    std::unique_ptr<CloudContactsDirectory> cloudDirectory_;
    std::unique_ptr<EphemeralVoicemailAudioFiles> voicemailFiles_;
    std::unique_ptr<ShellAvatarPhotos> photos_;
    ListenerSubscription avatarListener_;
    ListenerSubscription identityListener_;
    QPointer<HomeScreenModel> home_;
    QPointer<ContactsScreenModel> contacts_;
    QPointer<VoicemailScreenModel> voicemail_;
    QPointer<TroubleshootingModel> troubleshooting_;
    // Where the feature-code page was left, so that it opens there again.
    double featureCodesScroll_ = 0;
    ListenerSubscription sessionListener_;
    ListenerSubscription callListener_;
};

}  // namespace nembra
