/*
 * Builds the desktop program's services in dependency order and wires them together. Each step
 * fills members that later steps dereference, from the vault and database through telephony and
 * cloud access to the session controller, which is then initialized. Adapters put the concrete
 * services behind the session's interfaces. The object owns nearly everything it builds, so member
 * order decides what is destroyed first. Before that, the controller is disposed and the database
 * closed, either by the bootstrap or by the release steps.
 */
#include "lib/app/desktop_services.h"

#include <gst/gst.h>

#include <QDBusConnection>
#include <array>
#include <cstdint>
#include <iostream>

#include "lib/app/session_adapters.h"
#include "lib/core/audio/active_playback_folders.h"
#include "lib/core/audio/ephemeral_audio_file_factory.h"
#include "lib/core/audio/gst_audio_player.h"
#include "lib/core/audio/temporary_directory.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/diagnostic_logger.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/core/media/gst_media_engine.h"
#include "lib/core/notifications/freedesktop_notifications.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "lib/core/storage/encrypted_database.h"
#include "lib/core/storage/qt_keychain_store.h"
#include "lib/features/account/data/app_data_repository.h"
#include "lib/features/account/data/database/app_database.h"
#include "lib/features/account/data/database/vault_keyed_database.h"
#include "lib/features/account/data/kazoo/kazoo_api.h"
#include "lib/features/account/data/kazoo/kazoo_api_settings.h"
#include "lib/features/account/data/session_store/secure_vault.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/avatars/data/firebase_avatar_api.h"
#include "lib/features/cloud/data/cloud_settings.h"
#include "lib/features/cloud/data/firebase_endpoints.h"
#include "lib/features/cloud/data/firebase_user_client.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/contacts/data/firebase_contacts_api.h"
#include "lib/features/queue/application/queue_session_manager.h"
#include "lib/features/queue/data/io_queue_socket.h"
#include "lib/features/session/application/connection_supervision.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/session/data/method_channel_power_event_source.h"
#include "lib/features/session/data/qt_connectivity_platform.h"
#include "lib/features/session/data/reachability_stream.h"
#include "lib/features/three_way/application/three_way_controller.h"
#include "lib/features/three_way/data/three_way_api.h"
#include "lib/features/three_way/data/three_way_recovery_store.h"
#include "lib/features/voice/application/engine_remote_audio_renderer.h"
#include "lib/features/voice/application/ortane_voice_sip_facade.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "ortane/base/random_source.h"

namespace nembra {

namespace {

// Three-way calling where the deployment names no conference backend.
class NoThreeWay final : public SessionThreeWay {
public:
    // Accepts the session's calls and does nothing, so the controller needs no special case for a
    // missing backend.
    void configure(QString, QString, QString) override {}
    QCoro::Task<> stopSession() override { co_return; }
    void dispose() override {}
};

// Holds the services as members that stay null until their step has run. Later services keep using
// earlier ones, so a new member belongs after the members it depends on.
class DesktopServices final : public AppServices {
public:
    // The hook is looked up in c_, not in the parameter, which has been moved from by then.
    // Without a hook in the context, the object's own is used.
    explicit DesktopServices(DesktopServicesContext context)
        : c_(std::move(context)),
          errors_(c_.uncaughtErrors != nullptr ? *c_.uncaughtErrors : ownErrors_) {}

    // Disposes the controller while the services it uses still exist. After disposeController this
    // is a second call, so SessionController::dispose has to tolerate being repeated.
    ~DesktopServices() override {
        if (controller_) {
            controller_->dispose();
        }
    }

    // The order matters because the steps dereference what earlier ones made. If "queue" (index 8)
    // fails, the releases that run are those of "powerEvents" (4) and then "database" (2); the
    // steps without a release leave their objects to the destructor. The functions capture this
    // object and must not outlive it.
    std::vector<BootstrapStep> steps() override {
        return {
            {QStringLiteral("vault"), [this] { return createVault(); }},
            {QStringLiteral("audioCleanup"), [this] { return removeStalePlaybackCopies(); }},
            {QStringLiteral("database"), [this] { return openDatabase(); },
             [this]() -> QCoro::Task<> { co_await closeDatabase(); }},
            {QStringLiteral("repository"), [this] { return createRepository(); }},
            {QStringLiteral("powerEvents"), [this] { return createPowerEvents(); },
             [this]() -> QCoro::Task<> {
                 // Runs only if the whole step finished. When initialize throws inside
                 // createPowerEvents, the step does not count as built and power_ is merely
                 // destroyed.
                 power_->dispose();
                 co_return;
             }},
            {QStringLiteral("voiceService"), [this] { return createVoiceService(); }},
            {QStringLiteral("cloud"), [this] { return createCloudServices(); }},
            {QStringLiteral("threeWay"), [this] { return createThreeWay(); }},
            {QStringLiteral("queue"), [this] { return createQueue(); }},
            {QStringLiteral("controller"), [this] { return createController(); },
             [this]() -> QCoro::Task<> {
                 // Also covers a failure of the "initialize" step that follows, which has no
                 // release of its own.
                 disposeController();
                 co_return;
             }},
            {QStringLiteral("initialize"), [this] { return controller_->initialize(); }},
        };
    }

    // Dereferences without a check, so it is valid only after the "controller" step.
    SessionController& controller() override { return *controller_; }

    std::optional<ShellServices> shellServices() override {
        // The references require their steps to have run, and callerIdentity_ is set only once the
        // controller has asked for its caller identity. threeWay is the one member that may be
        // null, when no conference address is configured. makePlayer captures this object, so it
        // must not be called after the services are gone.
        return ShellServices{.voice = *voice_,
                             .identities = *callerIdentity_,
                             .threeWay = threeWayController_.get(),
                             .cloudContacts = *cloudContacts_,
                             .avatars = *avatars_,
                             .media = *media_,
                             .notifications = *notifications_,
                             .playbackFiles = *playbackFiles_,
                             .makePlayer = [this] { return makePlayer(); },
                             .temporaryDirectory = privateTemporaryDirectory(),
                             .hostChannels = c_.hostChannels};
    }
    // Keeps the object after disposing it, so references handed out by controller() still point to
    // an existing object. The check covers a start that failed before the controller was made.
    void disposeController() override {
        if (controller_) {
            controller_->dispose();
        }
    }
    StartupRepairs repairs() const override { return repairs_; }
    QCoro::Task<> closeDatabase() override {
        // Null when the "database" step never finished. The closed object is kept, because the
        // repository and the three-way recovery store were built on it.
        if (database_) {
            database_->close();
        }
        co_return;
    }

private:
    QCoro::Task<> createVault() {
        // Comes first because the vault is built on the keychain store, and the vault in turn
        // supplies the database key and backs the repository.
        keychain_ = std::make_unique<QtKeychainStore>(c_.keychainService);
        vault_ = std::make_unique<PlatformSecureSessionStore>(*keychain_, c_.log, random_);
        co_return;
    }

    QCoro::Task<> removeStalePlaybackCopies() {
        playbackFiles_ = std::make_unique<EphemeralAudioFileFactory>(
            c_.log, c_.clock, privateTemporaryDirectory(),
            std::make_shared<ActivePlaybackFolders>());
        // Awaited, so the database step starts only after the clean-up; an exception let out here
        // would fail the start-up.
        co_await playbackFiles_->cleanupStale();
    }

    std::unique_ptr<AudioPlayer> makePlayer() const {
        // Copied into a local so that the sink function holds a plain bool and no pointer to this
        // object.
        const bool devices = c_.useAudioDevices;
        return std::make_unique<GstAudioPlayer>([devices] {
            // Gives null when the plugin is not installed; the null is passed on to the player,
            // and the property call below is skipped for it.
            GstElement* sink =
                gst_element_factory_make(devices ? "autoaudiosink" : "fakesink", nullptr);
            if (sink != nullptr && !devices) {
                // Paced as a speaker would be, so that playback takes its real time.
                g_object_set(sink, "sync", TRUE, nullptr);
            }
            return sink;
        });
    }

    // A vault or database that cannot be read is reset instead of blocking every start; the
    // bootstrap view says what was reset.
    QCoro::Task<> openDatabase() {
        RecoveredAppDatabase opened =
            co_await openDatabaseWithVaultKey(*vault_, c_.dataFolder, c_.clock, c_.log);
        // The database is taken over before the repairs are noted; the remaining fields of opened
        // are still valid after this move of one member.
        database_ = std::move(opened.database);
        // A database moved aside counts as reset: with vaultReset false and a path in
        // movedAsideTo, the repairs read false and true.
        repairs_ = {.vaultReset = opened.vaultReset,
                    .databaseReset = opened.movedAsideTo.has_value()};
    }

    QCoro::Task<> createRepository() {
        // Kept as a member because the cloud, three-way and queue steps later take their extra
        // authorities from it.
        kazooSettings_ = KazooApiSettings::fromDeployment(c_.deployment);
        kazoo_ = std::make_unique<KazooApi>(*vault_, kazooSettings_, c_.log, c_.journal, c_.clock,
                                            c_.timers);
        repository_ = std::make_unique<AppDataRepository>(*kazoo_, *database_, *vault_, c_.log);
        // The controller is given this adapter, not the repository, so the adapter has to live as
        // long as the controller does.
        sessionRepository_ = adaptRepository(*repository_);
        co_return;
    }

    QCoro::Task<> createPowerEvents() {
        // Uses the host's channels; awaiting initialize means the source is ready before the
        // controller receives it.
        power_ = std::make_unique<MethodChannelDesktopPowerEventSource>(c_.hostChannels);
        co_await power_->initialize();
    }

    QCoro::Task<> createVoiceService() {
        // The event loop is made first because the sockets, the media engine and each SIP facade
        // run on it.
        loop_ = std::make_unique<QtEventLoop>();
        webSockets_ = std::make_unique<QtWebSocketClientFactory>(*loop_);
        media_ = std::make_unique<GstMediaEngine>(
            *loop_, GstMediaEngineOptions{.useDevices = c_.useAudioDevices,
                                          .loopbackCandidatesOnly = c_.loopbackCandidatesOnly});
        notifications_ = std::make_unique<FreedesktopNotifications>(
            QDBusConnection::sessionBus(), c_.log, QStringLiteral("Nembra"));
        // Set before the voice service and controller exist, so the callback is in place before
        // either can be at work.
        notifications_->setBringForward(c_.bringWindowForward);
        voice_ = std::make_unique<SipUaVoiceService>(SipUaVoiceServiceDependencies{
            .log = c_.log,
            .clock = c_.clock,
            .timers = c_.timers,
            .media = *media_,
            .errors = errors_,
            .facades =
                [this] {
                    // Each call builds a fresh facade with its own logger, while the loop, socket
                    // factory, random source and media engine are shared. Those are captured
                    // through this object, which therefore has to outlive the voice service.
                    return std::make_unique<OrtaneVoiceSipFacade>(
                        diagnosticLogger(c_.log, LogSource::sip),
                        ortane::SipStackServices{*loop_, *webSockets_, random_, nullptr}, *media_);
                },
            .renderer = std::make_unique<EngineRemoteAudioRenderer>(*media_),
            .endpoint = {.host = c_.deployment.sipWebSocketHost,
                         .port = c_.deployment.sipWebSocketPort,
                         .extraCaBundlePath = c_.deployment.extraCaBundlePath},
            .stunServer = c_.deployment.stunServer});
        co_return;
    }

    QCoro::Task<> createCloudServices() {
        const FirebaseContactsConfig config = FirebaseContactsConfig::fromDeployment(c_.deployment);
        // The token functions below capture the KazooApi object through this reference, not the
        // local name, so they stay valid after this step returns as long as kazoo_ is not
        // replaced.
        KazooApi& kazoo = *kazoo_;
        FirebaseEndpoints endpoints = FirebaseEndpoints::fromDeployment(c_.deployment, config);
        // Has to come before the endpoints are moved into the client. It replaces the list that
        // fromDeployment produced and does not add to it.
        endpoints.extraAuthorities = kazooSettings_.extraAuthorities;
        cloudClient_ = std::make_unique<FirebaseUserClient>(
            config, std::move(endpoints), [&kazoo] { return kazoo.readQueueToken(); },
            [&kazoo](QString refused) { return kazoo.renewQueueToken(std::move(refused)); }, c_.log,
            c_.clock, c_.timers);
        // The contacts and avatar controllers each own their API object, but both APIs share
        // cloudClient_, which is declared earlier and so is destroyed after them.
        cloudContacts_ = std::make_unique<CloudContactsController>(
            std::make_unique<FirebaseContactsApi>(*cloudClient_, c_.clock), c_.clock, c_.log);
        avatars_ = std::make_unique<AvatarController>(
            std::make_unique<FirebaseAvatarApi>(*cloudClient_, c_.deployment.cloudServices.storage),
            c_.clock, c_.timers, c_.log);
        connectivity_ = std::make_unique<QtConnectivityPlatform>();
        // One platform source feeds two separate streams: this one goes to the session controller,
        // the other to the queue.
        voiceNetwork_ = std::make_unique<ReachabilityStream>(*connectivity_, c_.log);
        queueNetwork_ = std::make_unique<ReachabilityStream>(*connectivity_, c_.log);
        co_return;
    }

    QCoro::Task<> createThreeWay() {
        // Without a conference address the three-way members stay null. shellServices then passes
        // on a null pointer, and createController uses noThreeWay_ instead.
        if (!c_.deployment.conferenceApiUrl) {
            co_return;
        }
        KazooApi& kazoo = *kazoo_;
        // Takes its tokens from the same KazooApi calls as the cloud client, and also reads the
        // authentication generation.
        threeWayApi_ = std::make_unique<ThreeWayApi>(
            *c_.deployment.conferenceApiUrl, kazooSettings_.extraAuthorities,
            ThreeWayApiAccess{.readAuthenticationGeneration =
                                  [&kazoo] { return kazoo.authenticationGeneration(); },
                              .readToken = [&kazoo] { return kazoo.readQueueToken(); },
                              .renewToken =
                                  [&kazoo](QString refused) {
                                      return kazoo.renewQueueToken(std::move(refused));
                                  }},
            c_.log, c_.clock, c_.timers);
        // Needs the open database, and the controller below needs the voice service, so both of
        // those steps have to come earlier.
        threeWayRecovery_ = std::make_unique<DatabaseThreeWayRecoveryStore>(*database_);
        threeWayController_ = std::make_unique<ThreeWayController>(
            *threeWayApi_, *threeWayRecovery_, *voice_,
            ThreeWayControllerEnvironment{.clock = c_.clock,
                                          .timers = c_.timers,
                                          .log = c_.log,
                                          .journal = c_.journal,
                                          .secureRandom = [this] { return secureWord(); }});
        sessionThreeWay_ = adaptThreeWay(*threeWayController_);
    }

    quint32 secureWord() {
        std::array<std::uint8_t, 4> bytes{};
        random_.fillBytes(bytes);
        // Joins the bytes lowest first: 01, 02, 03, 04 give 0x04030201. Each byte is widened
        // before its shift, because a byte of 0x80 or more shifted by 24 as a signed int would
        // reach the sign bit.
        return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
               quint32(bytes[3]) << 24;
    }

    QCoro::Task<> createQueue() {
        // Random numbers come from the shared source through this object, so the manager must not
        // outlive it.
        queue_ = std::make_unique<QueueSessionManager>(
            *kazoo_, QueueSessionEnvironment{
                         .endpoint = c_.deployment.queueEventEndpoint(),
                         .connect = IoQueueSocket::factory(kazooSettings_.extraAuthorities),
                         .clock = c_.clock,
                         .timers = c_.timers,
                         .random = [this] { return random_.nextDouble(); },
                         .log = c_.log,
                         .journal = c_.journal});
        // Subscribed only after queue_ is set, since the callback dereferences it. The
        // subscription is kept in a member declared after queue_, so it is destroyed first and
        // cannot call into a destroyed manager.
        queueNetworkSubscription_ =
            queueNetwork_->subscribe([this](bool online) { queue_->networkChanged(online); }, {});
        co_return;
    }

    QCoro::Task<> createController() {
        // These adapters are made here because the controller takes references to them; as members
        // declared before controller_ they outlive it.
        sessionQueue_ = adaptQueue(*queue_);
        sessionCloudContacts_ = adaptCloudContacts(*cloudContacts_);
        sessionAvatars_ = adaptAvatars(*avatars_);
        // Uses the same host and port as the endpoint given to the voice service; the two must
        // stay in step.
        const QString sipUrl = QStringLiteral("wss://%1:%2")
                                   .arg(c_.deployment.sipWebSocketHost)
                                   .arg(c_.deployment.sipWebSocketPort);
        // The three-way argument is a choice between two existing objects and copies neither: the
        // adapter if there is one, otherwise the do-nothing member.
        controller_ = std::make_unique<SessionController>(
            SessionControllerServices{*sessionRepository_, *voice_, *power_, *sessionQueue_,
                                      *sessionCloudContacts_,
                                      sessionThreeWay_ ? *sessionThreeWay_ : noThreeWay_,
                                      *sessionAvatars_, *voiceNetwork_},
            SessionControllerEnvironment{
                .clock = c_.clock,
                .timers = c_.timers,
                .log = c_.log,
                .journal = c_.journal,
                .sipWebSocketUrl = sipUrl,
                .makeCallerIdentity =
                    [this](SessionCloudContacts&) {
                        // Built on the concrete contacts controller; the adapter passed as the
                        // argument is not used.
                        auto resolver = std::make_unique<CallerIdentityResolver>(*cloudContacts_,
                                                                                 c_.clock, c_.log);
                        // Noted before the move, which leaves resolver empty. shellServices needs
                        // the concrete type, while ownership goes to the adapter.
                        callerIdentity_ = resolver.get();
                        return adaptCallerIdentity(std::move(resolver));
                    },
                .makeSupervisor =
                    [this](VoiceService& voice, NetworkAvailability& network) {
                        // Uses the voice service and network the controller passes in, and adds
                        // only the clock, timers and log from the context.
                        return makeConnectionSupervision(voice, network, c_.clock, c_.timers,
                                                         c_.log);
                    }});
        co_return;
    }

    // Declared first, so it is ready when errors_ is chosen and is destroyed after all the
    // services that were given its parts.
    DesktopServicesContext c_;
    // One source shared by the vault, the SIP facades, the three-way controller and the queue;
    // declared before them so that it outlives them.
    ortane::SecureRandomSource random_;
    // Has to precede errors_, which may be bound to it. It is constructed even when the context
    // brings a hook of its own.
    UncaughtErrorHook ownErrors_{std::cerr};
    UncaughtErrorHook& errors_;
    std::unique_ptr<QtKeychainStore> keychain_;
    std::unique_ptr<PlatformSecureSessionStore> vault_;
    std::unique_ptr<AppDatabase> database_;
    // Keeps its default values until the "database" step has run.
    StartupRepairs repairs_;
    KazooApiSettings kazooSettings_;
    std::unique_ptr<KazooApi> kazoo_;
    std::unique_ptr<AppDataRepository> repository_;
    std::unique_ptr<SessionRepository> sessionRepository_;
    std::unique_ptr<MethodChannelDesktopPowerEventSource> power_;
    std::unique_ptr<EphemeralAudioFileFactory> playbackFiles_;
    // Precedes the sockets, media engine and voice service that use it, so they are destroyed
    // while the loop still exists.
    std::unique_ptr<QtEventLoop> loop_;
    std::unique_ptr<QtWebSocketClientFactory> webSockets_;
    std::unique_ptr<GstMediaEngine> media_;
    std::unique_ptr<FreedesktopNotifications> notifications_;
    std::unique_ptr<SipUaVoiceService> voice_;
    std::unique_ptr<FirebaseUserClient> cloudClient_;
    std::unique_ptr<CloudContactsController> cloudContacts_;
    std::unique_ptr<AvatarController> avatars_;
    std::unique_ptr<QtConnectivityPlatform> connectivity_;
    std::unique_ptr<ReachabilityStream> voiceNetwork_;
    std::unique_ptr<ReachabilityStream> queueNetwork_;
    std::unique_ptr<QueueSessionManager> queue_;
    std::unique_ptr<NetworkAvailability::Subscription> queueNetworkSubscription_;
    std::unique_ptr<ThreeWayApi> threeWayApi_;
    std::unique_ptr<DatabaseThreeWayRecoveryStore> threeWayRecovery_;
    std::unique_ptr<ThreeWayController> threeWayController_;
    std::unique_ptr<SessionThreeWay> sessionThreeWay_;
    // Held by value, so the controller can refer to it for its whole life without an allocation or
    // a null check.
    NoThreeWay noThreeWay_;
    std::unique_ptr<SessionQueue> sessionQueue_;
    std::unique_ptr<SessionCloudContacts> sessionCloudContacts_;
    std::unique_ptr<SessionAvatars> sessionAvatars_;
    // The last owning member, and so the first to be destroyed, ahead of the services and adapters
    // it refers to.
    std::unique_ptr<SessionController> controller_;
    // Owned by the controller's caller identity.
    CallerIdentityResolver* callerIdentity_ = nullptr;
};

}  // namespace

// Only stores the context; the services come into being when the caller runs the functions from
// steps() in order.
std::unique_ptr<AppServices> makeDesktopServices(DesktopServicesContext context) {
    return std::make_unique<DesktopServices>(std::move(context));
}

}  // namespace nembra
