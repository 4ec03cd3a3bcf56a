/*
 * Builds what a signed-in user works with: the call controller, the frame and dialer models around
 * it, the sources behind the screens, and the screen models themselves when a view asks for one.
 * Changes in the session or in the calls lead to one refresh, which pushes contacts and recent
 * calls into the models. All ways of placing a call that are set up here end in one start method.
 * Construction goes from the controller outwards, and destruction first cuts the subscriptions and
 * then takes the models down before the controller is disposed. Screen models belong to their
 * views, while the sources they read belong to the shell.
 */
#include "lib/app/signed_in_shell.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlEngine>

#include "lib/app/cloud_contacts_view_adapter.h"
#include "lib/app/shell_avatar_photos.h"
#include "lib/app/shell_platform.h"
#include "lib/app/shell_session_sources.h"
#include "lib/app/unavailable_three_way.h"
#include "lib/core/audio/audio_player.h"
#include "lib/core/audio/generated_audio_file_cache.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/platform/app_version.h"
#include "lib/core/portal/portal_file_chooser.h"
#include "lib/core/ui/sp_avatar_scope.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/avatars/presentation/portal_photo_file_picker.h"
#include "lib/features/avatars/presentation/profile_photo_model.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/application/caller_identity_resolver_adapter.h"
#include "lib/features/calls/application/three_way_controller_adapter.h"
#include "lib/features/calls/presentation/call_view_model.h"
#include "lib/features/calls/presentation/cloud_dialer_search.h"
#include "lib/features/calls/presentation/conference_panel_model.h"
#include "lib/features/calls/presentation/idle_dialer_model.h"
#include "lib/features/calls/presentation/three_way_conference_flow.h"
#include "lib/features/calls/presentation/transfer_picker_model.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "lib/features/softphone/presentation/screens/ephemeral_voicemail_audio_files.h"
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"
#include "lib/features/softphone/presentation/screens/home_screen_model.h"
#include "lib/features/softphone/presentation/screens/settings_screen_model.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_model.h"
#include "lib/features/three_way/application/three_way_controller.h"
#include "lib/features/voice/application/local_call_notification_service.h"
#include "lib/features/voice/application/player_call_audio_feedback.h"

namespace nembra {

namespace {

// Keeps an object alive as long as the view it was made for.
class OwnedBy final : public QObject {
public:
    // The owner becomes the QObject parent, and the parent's destruction is what frees the player.
    // A null owner would leave nobody to do that.
    OwnedBy(std::unique_ptr<AudioPlayer> player, QObject* owner)
        : QObject(owner), player_(std::move(player)) {}

private:
    std::unique_ptr<AudioPlayer> player_;
};

}  // namespace

SignedInShell::SignedInShell(SignedInShellContext context, QObject* parent)
    : QObject(parent), c_(std::move(context)) {
    // The order counts: the screen sources take the call controller by reference, so it has to
    // exist first.
    buildCalls();
    buildScreenSources();
    showPhotos();
    // Subscribed only after everything is built, because refresh uses the dialers, the transfer
    // picker, the conference panel and the frame without checking them.
    sessionListener_ = c_.session.subscribe([this] { refresh(); });
    // The phone link coordinator asks through isBusy whether it may dial, and that answer changes
    // with the calls, so it is told to look again after each call change.
    callListener_ = calls_->subscribe([this] {
        refresh();
        c_.phoneLinks.refresh();
    });
    // The shell itself is the key of this binding, and the destructor unbinds with the same key. A
    // link brings only a number, so the number also serves as the name: 123 is dialed as name 123,
    // number 123 and initials #.
    c_.phoneLinks.bindDialer(
        this, [this](const QString& number) { startCall(number, number, QStringLiteral("#")); },
        [this] { return isBusy(); });
    // There is no application object to listen to when the shell is built without a
    // QGuiApplication.
    if (qGuiApp != nullptr) {
        // With the shell as context, Qt drops this connection when the shell is destroyed.
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Only the active state counts as resumed; inactive, hidden and suspended all
                    // come out as false.
                    const bool resumed = state == Qt::ApplicationActive;
                    c_.services.avatars.setForeground(resumed);
                    // The contacts model exists only once its screen has been asked for, while the
                    // avatars follow the application state from the start.
                    if (contacts_) {
                        contacts_->applicationStateChanged(resumed);
                    }
                });
    }
    // The version is loaded asynchronously, so the settings source starts without a label and gets
    // it here. The shell as context keeps the callback from running after the shell is gone.
    QCoro::connect(AppVersion::load(c_.timers), this, [this](const AppVersion& version) {
        settingsSource_->setVersionLabel(version.label());
    });
    // The subscriptions report later changes only, so the models are filled once by hand.
    refresh();
}

SignedInShell::~SignedInShell() {
    // Subscriptions go first, so that no notice can reach a shell that is partly taken down.
    avatarListener_.reset();
    identityListener_.reset();
    // The source is cleared only if it is still this shell's. If another one has been set in the
    // meantime, clearing it would take away photos that belong to someone else.
    if (c_.avatarScope != nullptr && c_.avatarScope->source() == photos_.get()) {
        c_.avatarScope->setSource(nullptr);
    }
    sessionListener_.reset();
    callListener_.reset();
    // The bound callbacks reach into the call controller and the three-way adapter, so the
    // coordinator has to let go of them before these are taken down.
    c_.phoneLinks.unbindDialer(this);
    // The models go before the controller they read.
    keypadDialer_.reset();
    headerDialer_.reset();
    conference_.reset();
    transferPicker_.reset();
    callViewModel_.reset();
    // The dialers' handlers call the frame to show cloud matches, so the frame goes after the
    // dialers.
    frame_.reset();
    // Comes last because the models above read the controller. The object itself is freed later,
    // with the shell's members.
    calls_->dispose();
}

void SignedInShell::buildCalls() {
    ShellServices& s = c_.services;
    // Three-way calling is optional. The substitutes let the controller and the conference panel
    // take plain references, with no null test wherever they use them.
    if (s.threeWay != nullptr) {
        threeWay_ = std::make_unique<ThreeWayControllerAdapter>(*s.threeWay);
        conferenceFlow_ = std::make_unique<ThreeWayConferenceFlow>(*s.threeWay, c_.log);
    } else {
        threeWay_ = std::make_unique<UnavailableThreeWayCall>();
        conferenceFlow_ = std::make_unique<UnavailableConferenceFlow>();
    }
    identities_ = std::make_unique<CallerIdentityResolverAdapter>(s.identities);
    // The controller keeps using the identity and three-way adapters made above, which is why they
    // are members and come first. Sound feedback gets two players that belong to it alone.
    calls_ = std::make_unique<CallController>(CallControllerServices{
        .voice = s.voice,
        .identities = *identities_,
        .threeWay = *threeWay_,
        .feedback = std::make_unique<PlayerCallAudioFeedback>(
            c_.log, s.makePlayer(), s.makePlayer(),
            std::make_unique<GeneratedAudioFileCache>(c_.log, s.temporaryDirectory)),
        .notifications =
            std::make_unique<LocalCallNotificationService>(c_.log, s.notifications, s.hostChannels),
        .clock = c_.clock,
        .timers = c_.timers,
        .log = c_.log});
    // The frame reads the session and the calls through these two views, so they are made before
    // it and kept as members.
    sessionView_ = std::make_unique<ShellSessionView>(c_.session);
    callView_ = std::make_unique<ShellCallView>(*calls_);
    frame_ =
        std::make_unique<DesktopShellModel>(DesktopShellModel::Services{.session = *sessionView_,
                                                                        .calls = *callView_,
                                                                        .theme = c_.theme,
                                                                        .clock = c_.clock,
                                                                        .timers = c_.timers,
                                                                        .openUrl = c_.openUrl,
                                                                        .helpUrl = c_.helpUrl,
                                                                        .log = &c_.log});
    callViewModel_ = std::make_unique<CallViewModel>(*calls_);
    transferPicker_ = std::make_unique<TransferPickerModel>(*calls_);
    conference_ = std::make_unique<ConferencePanelModel>(*calls_, *conferenceFlow_);
    // Makes one dialer together with its cloud search. The search is placed in the member passed
    // by reference, because the dialer gets only a raw pointer to it and must not outlive it.
    auto dialer = [this](DialerPresentation presentation,
                         std::unique_ptr<CloudDialerSearch>& search) {
        search = std::make_unique<CloudDialerSearch>(c_.services.cloudContacts, c_.timers, c_.log);
        return std::make_unique<IdleDialerModel>(IdleDialerModel::Services{
            .controller = *calls_,
            .presentation = presentation,
            .startCall =
                [this](const DialerCall& call) {
                    startCall(call.name, call.number, call.initials);
                },
            .viewCloudMatches = [this](const QString& query) { frame_->viewCloudMatches(query); },
            .cloudSearch = search.get()});
    };
    // Each dialer has a search of its own, so the header and the keypad can hold different queries
    // at the same time.
    headerDialer_ = dialer(DialerPresentation::header, headerSearch_);
    keypadDialer_ = dialer(DialerPresentation::keypad, keypadSearch_);
}

void SignedInShell::buildScreenSources() {
    // The home screen's and the other screens' calls are the same audio call.
    const ShellCallStart starts = [this](const QString& name, const QString& number,
                                         const QString& initials) {
        startCall(name, number, initials);
    };
    homeSource_ = std::make_unique<ShellHomeSource>(c_.session, *calls_, starts);
    // The message handler holds the shell through a QPointer, so a text that arrives after the
    // shell has gone is dropped instead of reaching a dead frame.
    voicemailSource_ = std::make_unique<ShellVoicemailSource>(
        c_.session, starts, c_.log, [shell = QPointer<SignedInShell>(this)](const QString& text) {
            if (shell) {
                // The message is sent as the frame's own signal, so whoever shows the frame's
                // messages shows voicemail failures too.
                Q_EMIT shell->frame_->message(text);
            }
        });
    contactsSource_ =
        std::make_unique<ShellContactsSource>(c_.session, c_.services.cloudContacts, starts);
    // This local name refers to the engine itself, so the factory below may capture it by
    // reference and still use it after this function has returned, as long as the engine lives.
    ortane::MediaEngine& media = c_.services.media;
    // The audio test is made on demand through the factory, so no test exists until the settings
    // screen asks for one. The empty last argument is the version label, which the constructor
    // fills in later.
    settingsSource_ = std::make_unique<ShellSettingsSource>(
        c_.session, *calls_,
        [this, &media]() -> std::unique_ptr<SettingsAudioTest> {
            return std::make_unique<EngineAudioTest>(media, c_.timers, c_.log);
        },
        std::nullopt);
    troubleshootingSession_ = std::make_unique<ShellTroubleshootingSession>(c_.session);
    // One portal chooser serves both the report's save dialog and the photo picker, so it is made
    // before them and kept by the shell.
    fileChooser_ = std::make_unique<PortalFileChooser>(QDBusConnection::sessionBus());
    troubleshootingPlatform_ =
        std::make_unique<DesktopTroubleshootingPlatform>(*fileChooser_, c_.log);
    photoPicker_ = std::make_unique<PortalPhotoFilePicker>(*fileChooser_);
    // Kept as a member because the contacts screen's cloud view opener works on it by reference.
    cloudDirectory_ = adaptCloudContactsDirectory(c_.services.cloudContacts);
    voicemailFiles_ = std::make_unique<EphemeralVoicemailAudioFiles>(c_.services.playbackFiles);
}

void SignedInShell::showPhotos() {
    // Without a scope there is nowhere to show photos; the photo source is then not made and no
    // avatar subscriptions are taken.
    if (c_.avatarScope == nullptr) {
        return;
    }
    photos_ = std::make_unique<ShellAvatarPhotos>(c_.services.avatars, c_.services.identities);
    c_.avatarScope->setSource(photos_.get());
    // The scope is not the shell's own and may go first, so the callback checks it before each
    // use.
    QPointer<SpAvatarScope> scope = c_.avatarScope;
    auto changed = [scope] {
        if (scope) {
            scope->notifyChanged();
        }
    };
    // Photos are drawn from both the avatars and the caller identities, so a change in either must
    // make the scope read again. The returned handles keep the subscriptions, and the destructor
    // ends them by resetting these.
    avatarListener_ = c_.services.avatars.subscribe(changed);
    identityListener_ = c_.services.identities.subscribe(changed);
}

// The frame's dialers, the screens and the phone links all come through here, so a rule for
// starting a call needs only this one place.
void SignedInShell::startCall(const QString& name, const QString& number, const QString& initials) {
    calls_->startOutbound(name, number, initials);
}

// Any one of three things blocks a new external dial. With no current session and the three-way
// phase idle, an active warm transfer alone still gives true.
bool SignedInShell::isBusy() const {
    return calls_->session().has_value() || threeWay_->phase() != ThreeWayPhase::idle ||
           calls_->isWarmTransferActive();
}

void SignedInShell::refresh() {
    // Read once and handed to several models; a QList shares its data, so passing it around copies
    // no elements.
    const QList<Contact> contacts = c_.session.contacts();
    const QList<RecentCall> recent = c_.session.recentCalls();
    for (IdleDialerModel* dialer : {headerDialer_.get(), keypadDialer_.get()}) {
        dialer->setContacts(contacts);
        dialer->setRecentCalls(recent);
    }
    transferPicker_->setContacts(contacts);
    conference_->setContacts(contacts);
    frame_->refresh();
    // These screen models exist only after their view has asked for them, unlike the frame and the
    // dialers above. Contacts and settings are absent here because their sources offer change
    // listeners of their own.
    if (home_) {
        home_->refresh();
    }
    if (voicemail_) {
        voicemail_->refresh();
    }
    if (troubleshooting_) {
        troubleshooting_->refresh();
    }
}

// The shell keeps ownership of this and of the models returned below, so the pointers are good
// only until its destructor resets them.
QObject* SignedInShell::frame() const {
    return frame_.get();
}
QObject* SignedInShell::callView() const {
    return callViewModel_.get();
}
QObject* SignedInShell::transferPicker() const {
    return transferPicker_.get();
}
QObject* SignedInShell::conference() const {
    return conference_.get();
}
QObject* SignedInShell::headerDialer() const {
    return headerDialer_.get();
}
QObject* SignedInShell::keypadDialer() const {
    return keypadDialer_.get();
}

// Returns null for an unknown key, which the caller has to expect. The owner becomes the parent of
// the model and ends its life with it.
QObject* SignedInShell::screenModel(const QString& key, QObject* owner) {
    QObject* model = makeScreenModel(key, owner);
    if (model != nullptr) {
        // The view it was made for owns it, never the script engine.
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    }
    return model;
}

// Each request makes a new model, even for a key asked for before. The members remember the latest
// one so that refresh and the application state can reach it.
QObject* SignedInShell::makeScreenModel(const QString& key, QObject* owner) {
    if (key == u"home") {
        home_ = new HomeScreenModel(*homeSource_, &c_.log, owner);
        // This model has no listener of its own to wait for, so it is filled before the view sees
        // it.
        home_->refresh();
        return home_;
    }
    if (key == u"contacts") {
        contacts_ = new ContactsScreenModel(*contactsSource_, c_.timers,
                                            frame_->cloudContactSearch(), &c_.log, owner);
        // Calls started from a cloud contact take the shell's common path, like those from the
        // contact list.
        contacts_->setCloudViewOpener(cloudContactsViewOpener(
            *cloudDirectory_, c_.timers,
            [this](const QString& name, const QString& number, const QString& initials) {
                startCall(name, number, initials);
            },
            c_.log));
        return contacts_;
    }
    if (key == u"voicemail") {
        return makeVoicemailModel(owner);
    }
    if (key == u"feature-codes") {
        auto* codes = new FeatureCodesModel({}, owner);
        // The model goes with its view, so the shell keeps the scroll position between visits. It
        // is restored before the connection is made, so the restoring is not itself recorded as a
        // change.
        codes->setScrollPosition(featureCodesScroll_);
        connect(codes, &FeatureCodesModel::scrollPositionChanged, this,
                [this, codes] { featureCodesScroll_ = codes->scrollPosition(); });
        return codes;
    }
    if (key == u"settings") {
        // Not remembered in a member: settings changes can reach it through the source's
        // listeners, without the shell's refresh.
        return new SettingsScreenModel(*settingsSource_, c_.timers, &c_.log, owner);
    }
    if (key == u"troubleshooting") {
        troubleshooting_ = new TroubleshootingModel({.log = c_.log,
                                                     .journal = c_.journal,
                                                     .session = *troubleshootingSession_,
                                                     .platform = *troubleshootingPlatform_,
                                                     .clock = c_.clock,
                                                     .timers = c_.timers},
                                                    owner);
        return troubleshooting_;
    }
    if (key == u"profile-photo") {
        // Without a session the photo screen still opens, with a question mark for the initials
        // and an empty user id.
        const std::optional<UserSession>& session = c_.session.session();
        return new ProfilePhotoModel(c_.services.avatars, *photoPicker_,
                                     session ? session->initials() : QStringLiteral("?"),
                                     session ? session->userId() : QString(), c_.log, owner);
    }
    // An unknown key is logged and answered with null rather than treated as fatal.
    c_.log.write(LogSeverity::warning, LogSource::app,
                 QStringLiteral("No screen is known as ") + key);
    return nullptr;
}

QObject* SignedInShell::makeVoicemailModel(QObject* owner) {
    // Each voicemail model gets its own player, which lives as long as the view and not as long as
    // the shell.
    std::unique_ptr<AudioPlayer> player = c_.services.makePlayer();
    // Taken before the pointer is moved away below. Moving a unique_ptr leaves the player where it
    // is, so the reference the model holds stays good.
    AudioPlayer& playerRef = *player;
    voicemail_ = new VoicemailScreenModel({.source = *voicemailSource_,
                                           .files = *voicemailFiles_,
                                           .player = playerRef,
                                           .clock = c_.clock,
                                           .timers = c_.timers,
                                           .log = &c_.log},
                                          owner);
    // Made after the model, so that it is destroyed after it: children go in the order they came.
    new OwnedBy(std::move(player), owner);
    // Refreshed only when the player has found its keeper, and before the view reads the model for
    // the first time.
    voicemail_->refresh();
    return voicemail_;
}

}  // namespace nembra
