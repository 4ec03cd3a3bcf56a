// The real composition root against the local services (account service, cloud, queue and
// conference fakes) and the test Kamailio, with the desktop's keyring and an encrypted database
// in a temporary home.

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "interop/kamailio_peer.h"
#include "interop/sip_phone_process.h"
#include "interop/sip_phone_scenario.h"
#include "lib/app/app_bootstrap.h"
#include "lib/app/desktop_services.h"
#include "lib/core/audio/wav_synthesis.h"
#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/storage/qt_keychain_store.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/account/data/session_store/secure_vault.h"
#include "lib/features/session/application/session_controller.h"
#include "ortane/base/random_source.h"
#include "support/local_account.h"
#include "support/local_services.h"
#include "support/run_task.h"
#include "support/test_certificates.h"

namespace nembra::testing {
namespace {

// Drives the app from the test's own thread: each pass hands Qt up to 20 ms for pending events, so
// timers, sockets and coroutines move on while the test waits. A plain sleep here would stall the
// very work being waited for. The result is false on timeout, so the caller picks between ASSERT
// and EXPECT and can add its own message.
bool waitFor(const std::function<bool()>& condition, int limitMs = 20'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so one that already holds needs no event pass, and
    // one met during the last pass still counts when the limit is over.
    while (!condition()) {
        if (elapsed.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Hands back a copy, which stays usable when the controller's contacts change during a later event
// pass. An extension that is not listed yet gives nullopt, so waitFor conditions can poll this
// while the directory loads.
std::optional<Contact> directoryEntry(const SessionController& controller,
                                      const QString& extension) {
    for (const Contact& contact : controller.contacts()) {
        if (contact.extension() == extension) {
            return contact;
        }
    }
    return std::nullopt;
}

// On a Kamailio of its own: the app registers as a test user that parallel tests also use.
class WholeStackTest : public SipPhoneOwnServerTest {
protected:
    void SetUp() override {
        SipPhoneOwnServerTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // steps below would ask for a server that may not be running.
        if (HasFatalFailure()) {
            return;
        }
        // Skipping inside SetUp also keeps the test body from running. It happens before any local
        // service is started.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus for the keyring";
        }
        ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
        const KamailioPeer& peer = server();
        // Built here and not as a plain member, because it needs the certificates checked above
        // and the domain of the running Kamailio. The one-second tone is the audio that
        // expectAccountServices later finds behind a voicemail.
        services = std::make_unique<LocalServices>(
            certificates.serverConfiguration(), QString::fromStdString(peer.domain),
            LocalMedia{.voicemailWav = toneWav(std::chrono::seconds(1), {440.0})});
        ASSERT_TRUE(services->listen());
        QByteArray bundle;
        // The local services and Kamailio have certificate authorities of their own, while the
        // settings take a single bundle path, so both PEM files are joined. The added newline
        // keeps the end marker of one from running into the begin marker of the next when a file
        // lacks a final line break.
        for (const QString& pem :
             {certificates.authorityBundlePath(), QString::fromStdString(peer.caFile)}) {
            QFile file(pem);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bundle += file.readAll() + "\n";
        }
        QFile bundleFile(home.filePath("ca-bundle.pem"));
        ASSERT_TRUE(bundleFile.open(QIODevice::WriteOnly));
        bundleFile.write(bundle);
        // Closing writes out the buffered bytes, so whoever opens the path from the settings reads
        // the whole bundle.
        bundleFile.close();
        const QJsonObject settings = services->deploymentSettings(
            QUrl(QString::fromStdString(peer.wssUrl)), bundleFile.fileName());
        // The settings take the way through JSON text, so the app's own parser has to accept them
        // too.
        deployment = DeploymentSettings::parse(QJsonDocument(settings).toJson(), "local services");
    }

    // What the vault holds now, read afresh from the keyring.
    struct VaultContents {
        std::optional<QString> accessToken;
        std::optional<QString> authHash;
        std::optional<QString> accountName;
        std::optional<DeviceSecret> device;
        // Not optional like the fields above, so its presence cannot show that the key survived a
        // sign-out. The test compares the value from before with the one after.
        QString databaseKey;
    };
    VaultContents readVault() {
        // A second store over the same service name sees what really reached the keyring, not what
        // the running app holds in memory. Each runTask below finishes before the next starts, so
        // these locals outlive all the reads.
        QtKeychainStore keychain(keychainService);
        ortane::SecureRandomSource random;
        PlatformSecureSessionStore vault(keychain, log, random);
        return {.accessToken = runTask(vault.readAccessToken()),
                .authHash = runTask(vault.readAuthHash()),
                .accountName = runTask(vault.readAccountName()),
                .device = runTask(vault.readDeviceSecret()),
                .databaseKey = runTask(vault.readOrCreateDatabaseKey())};
    }

    // Callers are named from the company directory, and from the cloud directory through the
    // cloud chain signed in with the account service's token, which also holds Alice's
    // favourites.
    void expectDirectories(SessionController& controller) {
        const LocalUser& bobUser = localUsers().at(1);
        // Waits for the favourite mark, not just for the entry, because the two come from
        // different directories. Once it shows, both have been loaded and the match below needs no
        // wait of its own.
        EXPECT_TRUE(waitFor([&] {
            const std::optional<Contact> entry = directoryEntry(controller, bobUser.extension);
            return entry && entry->isFavorite();
        }));
        const std::optional<CallerIdentity> colleague =
            controller.callerIdentity().match(bobUser.extension);
        ASSERT_TRUE(colleague);
        EXPECT_EQ(colleague->name, bobUser.displayName());
        EXPECT_EQ(colleague->source, CallerIdentitySource::local);
        const QString supplier = localVoicemails().at(2).callerNumber;
        // match answers at once from what is known, so the lookup of a number outside the company
        // directory has to finish first.
        runTask(controller.callerIdentity().resolve(supplier));
        const std::optional<CallerIdentity> contact = controller.callerIdentity().match(supplier);
        ASSERT_TRUE(contact);
        EXPECT_EQ(contact->name, localVoicemails().at(2).callerName);
        EXPECT_EQ(contact->source, CallerIdentitySource::cloud);
    }

    // The conference backend, the queue and the voicemail box answer the signed-in session.
    void expectAccountServices(SessionController& controller) {
        // Three-way calling asks the conference backend what it offers.
        EXPECT_TRUE(
            waitFor([&] { return services->conference.countOf("GET", "capabilities") > 0; }));
        // Alice is a queue agent: the queue events connect, and logging in makes her ready.
        ASSERT_TRUE(waitFor([&] {
            const QueueState& queue = controller.queueState();
            return queue.isAgent == true && queue.connection == QueueConnection::live &&
                   queue.canAct();
        })) << controller.queueState().error.value_or(QString()).toStdString();
        // The call's own result and the agent's status are separate: the status is waited for
        // afterwards.
        EXPECT_TRUE(runTask(controller.setQueueSession(true)));
        EXPECT_TRUE(waitFor([&] { return controller.queueState().session.status == u"ready"; }));
        // The voicemail box lists every message, and a message comes with its audio.
        EXPECT_TRUE(waitFor(
            [&] { return controller.voicemails().size() == qsizetype(localVoicemails().size()); }));
        // This number belongs to the messages in localVoicemails; adding or changing an unread one
        // there changes it.
        EXPECT_EQ(controller.unreadVoicemailCount(), 2);
        const VoicemailDetails details =
            runTask(controller.loadVoicemailDetails(localVoicemails().front().id));
        EXPECT_EQ(details.transcription(), localVoicemails().front().transcription);
        ASSERT_TRUE(details.audio());
        EXPECT_EQ(details.audio()->mimeType(), "audio/wav");
        // A WAV file begins with these four bytes, so an error text delivered under the right MIME
        // type would not pass.
        EXPECT_TRUE(details.audio()->bytes().startsWith("RIFF"));
    }

    // Each call builds a new app over the same data folder and keyring service, which is how one
    // start finds what an earlier one stored. The earlier app must be disposed of first, since
    // both would use the same database.
    std::unique_ptr<AppBootstrap> start() {
        return runTask(AppBootstrap::create(makeDesktopServices({.clock = clock,
                                                                 .timers = timers,
                                                                 .log = log,
                                                                 .journal = journal,
                                                                 .hostChannels = link.library(),
                                                                 .deployment = deployment,
                                                                 .dataFolder = home.path(),
                                                                 .keychainService = keychainService,
                                                                 .useAudioDevices = false,
                                                                 .loopbackCandidatesOnly = true}),
                                            log));
    }

    // The desktop's keyring is shared and outlives the process, so each fixture gets a random name
    // to stay clear of other entries and parallel runs. The number is padded to 16 hex digits: 255
    // would become 00000000000000ff.
    QString keychainService =
        QStringLiteral("com.nembra.kolvane.test.%1")
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    TestCertificates certificates;
    std::unique_ptr<LocalServices> services;
    QTemporaryDir home;
    DeploymentSettings deployment;
    // Declaration order matters from here on: log is constructed from clock, timers and redactor,
    // and journal from log as well. Members are destroyed in reverse, so the users go before what
    // they use.
    SystemClock clock;
    QtTimerSource timers;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{clock, timers, redactor, QString()};
    AppDiagnostics journal{clock, timers, log, QString(), 1};
    ChannelLink link;
};

// Three blocks stand for three runs of the app: sign in, restore and sign out, then start signed
// out. Between them only the temporary home and the keyring carry the app's state.
TEST_F(WholeStackTest, SignInRegistersSignOutEndsItAndASecondStartRestoresTheSession) {
    const LocalUser& alice = localUsers().front();
    const LocalUser& bobUser = localUsers().at(1);
    VaultContents signedInVault;
    {
        auto app = start();
        SessionController& controller = app->controller();
        ASSERT_EQ(controller.status(), SessionStatus::signedOut);
        runTask(controller.signIn(
            LoginCredentials({alice.username, alice.password, kLocalAccountName}), true));
        // Registration is waited for separately from signIn. It must be there before Bob calls, as
        // the registrar needs Alice's contact to reach her.
        ASSERT_TRUE(waitFor([&] { return controller.isSipRegistered(); }))
            << controller.sipError().value_or(QString()).toStdString();
        expectDirectories(controller);
        // The vault holds the session and the chosen device's SIP credentials.
        signedInVault = readVault();
        EXPECT_EQ(signedInVault.accessToken, services->kazoo.latestToken());
        EXPECT_TRUE(signedInVault.authHash && !signedInVault.authHash->isEmpty());
        EXPECT_EQ(signedInVault.accountName, kLocalAccountName);
        ASSERT_TRUE(signedInVault.device);
        EXPECT_EQ(signedInVault.device->username(), alice.sipName);
        EXPECT_EQ(signedInVault.device->password(), alice.sipPassword);
        expectAccountServices(controller);
        // Bob calls and gives up before anyone answers: the call lands in the history.
        const KamailioUser bobPhone{"2002", "bob-interop-pass"};
        SipPhoneProcess& bob = startPhone(
            bobPhone, {"--call", alice.extension.toStdString(), "--loopback-media"}, &server());
        // The phone is a process of its own, so its last output lines go into the message if no
        // call arrives. The call has to be seen here before Bob is stopped, or it could end
        // unnoticed.
        ASSERT_TRUE(waitFor([&] { return controller.voiceState().currentCall().has_value(); }))
            << bob.lastLines(20);
        // The registrar reports the caller's dialog: the directory shows Bob busy.
        EXPECT_TRUE(waitFor([&] {
            const std::optional<Contact> entry = directoryEntry(controller, bobUser.extension);
            return entry && entry->presence() == Presence::busy;
        }));
        // Sent only after the busy check, because ending the call also ends the dialog which that
        // presence rests on.
        bob.sendSignal(SIGINT);
        // Asserted, because first() below needs a list that is not empty.
        ASSERT_TRUE(waitFor([&] { return !controller.recentCalls().isEmpty(); }));
        EXPECT_EQ(controller.recentCalls().first().name(), bobUser.displayName());
        // Disposal is a task and has to run to its end here, so that the database is closed before
        // the next block opens it again.
        runTask(app->dispose());
    }
    {
        auto app = start();  // restored from the database and the keyring, no password typed
        SessionController& controller = app->controller();
        // Checked without waiting: restoring the session is part of start, while the registration
        // after it takes its own time.
        ASSERT_EQ(controller.status(), SessionStatus::signedIn);
        EXPECT_TRUE(waitFor([&] { return controller.isSipRegistered(); }));
        // The checks after this do not wait either, so the signed-out state has to be in place
        // when signOut finishes.
        runTask(controller.signOut());
        EXPECT_EQ(controller.status(), SessionStatus::signedOut);
        EXPECT_TRUE(controller.rememberedLogin());
        EXPECT_FALSE(controller.isSipRegistered());
        runTask(app->dispose());
        // The session entries are gone; the database key stays, so the cached login does too.
        const VaultContents signedOut = readVault();
        EXPECT_EQ(signedOut.accessToken, std::nullopt);
        EXPECT_EQ(signedOut.authHash, std::nullopt);
        EXPECT_EQ(signedOut.accountName, std::nullopt);
        EXPECT_FALSE(signedOut.device);
        EXPECT_EQ(signedOut.databaseKey, signedInVault.databaseKey);
    }
    {
        auto app = start();  // the vault's session entries are gone
        EXPECT_EQ(app->controller().status(), SessionStatus::signedOut);
        // Besides the remembered login, this shows that the database still opens after a sign-out,
        // which the kept key makes possible.
        EXPECT_TRUE(app->controller().rememberedLogin());
        runTask(app->dispose());
    }
}

}  // namespace
}  // namespace nembra::testing
