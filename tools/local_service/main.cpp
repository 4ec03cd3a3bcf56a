// local-service: every server the program talks to, seeded with one account, and the test
// Kamailio, on loopback over TLS with a throwaway authority. It writes the deployment settings
// and the CA bundle for them into its folder, prints the sign-in, runs until SIGINT or SIGTERM
// and then stops everything it started.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include "lib/core/audio/wav_synthesis.h"
#include "lib/core/platform/termination_signals.h"
#include "support/local_account.h"
#include "support/local_services.h"
#include "support/test_certificates.h"
#include "support/test_png.h"
#include "tools/local_service/seeded_calls.h"

namespace nembra::local {
namespace {

using namespace std::chrono_literals;
using testing::LocalServices;
using testing::LocalUser;

// main() prints this on standard output for --help, with status 0, and on standard error for
// unusable arguments, with status 2. The 8 s ring time is typed out here, while printSignIn()
// works it out from SeededCalls::kRingMs, so a change of that constant needs an edit here too.
const char* const kUsage =
    "usage: local-service --dir DIR [--ready-file FILE] [--seed-calls] [--directory-users N]\n"
    "                     [--slow-voicemail-changes MS]\n"
    "\n"
    "Runs on 127.0.0.1, over TLS with a throwaway certificate authority: the account service\n"
    "(REST, with the call-queue resources and voicemail audio), the cloud identity chain\n"
    "(bootstrap function, identity and token services, document database), cloud object\n"
    "storage, the call-queue event WebSocket, the three-way conference backend, and a Kamailio\n"
    "registrar (started with tests/support/kamailio/kamailio_peer in DIR/kamailio). All serve\n"
    "one seeded account. Every port is a free one chosen at start; Kamailio's is\n"
    "NEMBRA_KAMAILIO_PORT when set, else the first free one of 5065-5099.\n"
    "\n"
    "Writes into DIR:\n"
    "  nembra/deployment.json  the program's deployment settings for these servers; run the\n"
    "                          program with XDG_CONFIG_HOME=DIR to use them\n"
    "  ca-bundle.pem           the authorities that signed the servers' certificates\n"
    "  <user>.sip-password     the SIP password of each test user, for sip-phone\n"
    "  bridge.sip-password     the conference bridge user's, for a sip-phone --bridge that\n"
    "                          stands in for the bridge of three-way calls\n"
    "  kamailio/               the registrar's run folder (peer.env, kamailio.log, tls/)\n"
    "\n"
    "With --seed-calls, once a program has fetched a user's phone credentials (it is signing\n"
    "in), the other test phones call that user in turn and give up after ringing 8 s, so the\n"
    "program's call history has entries (once per run).\n"
    "\n"
    "With --directory-users N, the company directory also holds N users without a phone\n"
    "(\"Person 1\" and on, extensions from 30001), as a large company's would.\n"
    "\n"
    "With --slow-voicemail-changes MS, the account service answers every change to a\n"
    "voicemail (moving it to a folder, deleting it) MS milliseconds late, as a slow one would.\n"
    "\n"
    "Three-way calls go to the bridge sip:bridge@DOMAIN; a sip-phone --bridge registered as\n"
    "the user bridge stands in for it. The conference backend does not watch the bridge: as\n"
    "its legs arrive, POST /local/three-way/operations/latest with {\"state\": S,\n"
    "\"participants\": [...]} on the backend moves the newest operation on.\n"
    "\n"
    "When everything listens it prints the sign-in and how to call the program, then a line\n"
    "\"Stop with Ctrl+C.\". With --ready-file, it first writes FILE (atomically) with one JSON\n"
    "object naming the settings file, the bundle, every server's address and the test users,\n"
    "and removes it again when it stops. SIGINT or SIGTERM stops every server and the\n"
    "registrar; the exit status is then 0. A server that cannot start ends the program with\n"
    "status 1; bad arguments end it with status 2.\n";

// Filled by parseArguments(), which makes both paths absolute and checks the ranges of the
// numbers, so run() and its helpers use the values without further checks.
struct Options {
    QString dir;
    // None means that no ready file is removed, written or cleaned up.
    std::optional<QString> readyFile;
    bool seedCalls = false;
    int directoryUsers = 0;
    std::chrono::milliseconds slowVoicemailChanges{0};
};

// The value after each option; none when the command line is not usable.
std::optional<Options> parseArguments(const QStringList& arguments) {
    Options options;
    // Starts at 1 because the first argument is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        // This option takes no value, so it is handled before the check that a value follows.
        if (name == u"--seed-calls") {
            options.seedCalls = true;
            continue;
        }
        // The last word on the line has no value after it, so an option in that place makes the
        // whole command line unusable.
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        // Moves i onto the value, and the loop's own step then passes it: with "--dir out
        // --seed-calls", i goes from 1 to 2 here and is 3 in the next round. The value is taken as
        // it stands, even when it starts with dashes.
        const QString value = arguments.at(++i);
        if (name == u"--dir") {
            options.dir = QDir(value).absolutePath();
        } else if (name == u"--ready-file") {
            options.readyFile = QFileInfo(value).absoluteFilePath();
        } else if (name == u"--slow-voicemail-changes") {
            bool number = false;
            const int milliseconds = value.toInt(&number);
            // toInt() returns 0 for text that is not a number or does not fit an int, so the flag
            // is what tells "abc" from a real 0. The upper limit of 600000 ms is ten minutes.
            if (!number || milliseconds < 0 || milliseconds > 600000) {
                return std::nullopt;
            }
            options.slowVoicemailChanges = std::chrono::milliseconds(milliseconds);
        } else if (name == u"--directory-users") {
            bool number = false;
            options.directoryUsers = value.toInt(&number);
            if (!number || options.directoryUsers < 0 || options.directoryUsers > 100000) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    // --dir is the one option that must be given. When an option is repeated, its last value
    // counts.
    if (options.dir.isEmpty()) {
        return std::nullopt;
    }
    return options;
}

// Reads KEY=VALUE lines into a map. A file that cannot be opened gives an empty map, which
// KamailioPeer::started() then reports as not started. When a key occurs twice, the later line
// wins.
std::map<QString, QString> readPeerEnv(const QString& path) {
    std::map<QString, QString> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            // Splits at the first equals sign, so "A=b=c" gives the key "A" and the value "b=c".
            // Lines without the sign, or with nothing in front of it, are skipped.
            if (equals > 0) {
                values[QString::fromUtf8(line.left(equals))] =
                    QString::fromUtf8(line.mid(equals + 1)).trimmed();
            }
        }
    }
    return values;
}

// Readable by the owner only: some of the files hold the test users' passwords.
bool writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader finds either
    // the earlier content or the complete new one. The permissions are narrowed before the first
    // byte is written, so a password does not sit in a more widely readable file meanwhile. A
    // failing step skips the rest, and without commit() the temporary file is discarded.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(bytes) == bytes.size() && file.commit();
}

// An unreadable file gives the same result as an empty one, so the caller cannot tell the two
// apart.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Kamailio of DIR/kamailio, stopped when this goes away.
class KamailioPeer {
public:
    // Blocks until the script's start command has returned. execute() gives a negative number when
    // the script cannot be run or crashes, so comparing with 0 covers these cases as well as a
    // failing exit status. peer.env is read after that, once the script is done.
    explicit KamailioPeer(const QString& dir) : runDir_(QDir(dir).filePath("kamailio")) {
        started_ = QProcess::execute(kScript, {"start", runDir_}) == 0;
        env_ = readPeerEnv(QDir(runDir_).filePath("peer.env"));
    }
    // Only a registrar that this object started with success is stopped, and the destructor blocks
    // until the stop command has returned.
    ~KamailioPeer() {
        if (started_) {
            QProcess::execute(kScript, {"stop", runDir_});
        }
    }
    // A copy would run the stop command a second time for the same run folder.
    KamailioPeer(const KamailioPeer&) = delete;
    KamailioPeer& operator=(const KamailioPeer&) = delete;

    // Needs both the script's success and an address in peer.env: a peer.env left by an earlier
    // run does not count when this start failed, and a start without an address is of no use to
    // the callers.
    bool started() const { return started_ && env_.count("NEMBRA_KAMAILIO_WSS_URL") > 0; }
    const QString& runDir() const { return runDir_; }
    // A missing key gives an empty string, where at() alone would throw.
    QString value(const QString& key) const { return env_.count(key) ? env_.at(key) : QString(); }
    QUrl webSocket() const { return QUrl(value("NEMBRA_KAMAILIO_WSS_URL")); }
    QString domain() const { return value("NEMBRA_KAMAILIO_DOMAIN"); }

private:
    // The source folder is compiled in, so the script is found from whatever folder the tool is
    // run in, as long as the source tree stays in its place.
    static inline const QString kScript =
        QStringLiteral(NEMBRA_SOURCE_DIR "/tests/support/kamailio/kamailio_peer");
    QString runDir_;
    bool started_ = false;
    std::map<QString, QString> env_;
};

// Builds the object for the ready file. The addresses are asked from the servers themselves, so
// this belongs after listen(). Sign-in passwords are included directly, while SIP passwords are
// named by file, and those file names must match the ones writeFiles() uses. The bundle path is
// taken from the deployment settings so that the two descriptions agree.
QJsonObject readyDescription(const Options& options, const LocalServices& services,
                             const KamailioPeer& peer, const QJsonObject& deployment) {
    QJsonArray users;
    for (const LocalUser& user : testing::localSignInUsers()) {
        users.append(QJsonObject{
            {"username", user.username},
            {"password", user.password},
            {"name", user.displayName()},
            {"extension", user.extension},
            {"sipUser", user.sipName},
            {"sipPasswordFile", QDir(options.dir).filePath(user.username + ".sip-password")}});
    }
    const QString kazoo = services.kazoo.baseUrl().toString();
    return {{"pid", QCoreApplication::applicationPid()},
            {"configHome", options.dir},
            {"deploymentSettings", QDir(options.dir).filePath("nembra/deployment.json")},
            {"caBundle", deployment.value("extraCaBundle")},
            {"account", testing::kLocalAccountName},
            {"accountId", testing::kLocalAccountId},
            {"users", users},
            {"kazooApi", kazoo + "/v2"},
            {"cloudIdentity", services.identity.baseUrl().toString()},
            {"cloudFunction", services.identity.bootstrapUrl().toString()},
            {"cloudStorage", services.storage.baseUrl().toString()},
            {"queueEvents", services.queueEvents.endpoint().toString()},
            {"conference", services.conference.baseUrl().toString()},
            {"conferenceBridge",
             QJsonObject{{"uri", services.conference.bridgeUri},
                         {"sipUser", testing::kLocalBridgeSipName},
                         {"sipPasswordFile", QDir(options.dir).filePath("bridge.sip-password")}}},
            {"sipWebSocket", peer.webSocket().toString()},
            {"sipDomain", peer.domain()},
            {"sipCa", peer.value("NEMBRA_KAMAILIO_CA_FILE")},
            {"kamailioRunDir", peer.runDir()}};
}

// Relies on the servers listening and on writeFiles() having run, since the text names server
// addresses and the password file of the calling user.
void printSignIn(const Options& options, const LocalServices& services, const KamailioPeer& peer) {
    QTextStream out(stdout);
    out << "Account service on " << services.kazoo.baseUrl().toString() << ", SIP on "
        << peer.webSocket().toString() << " (domain " << peer.domain() << ")\n"
        << "Deployment settings: " << QDir(options.dir).filePath("nembra/deployment.json")
        << "  (run the program with XDG_CONFIG_HOME=" << options.dir << ")\n"
        << "Sign in to account \"" << testing::kLocalAccountName << "\" as:\n";
    // The users are a value: the references below point into this copy, not a temporary.
    const auto users = testing::localSignInUsers();
    for (const LocalUser& user : users) {
        out << "  " << user.username << " / " << user.password << "  (" << user.displayName()
            << ", extension " << user.extension << ")\n";
    }
    // The sample command needs at least two sign-in users: the first is called, by extension, and
    // the second calls, by SIP name.
    const LocalUser& callee = users.at(0);
    const LocalUser& caller = users.at(1);
    // The phone gathers its media candidates on the machine's addresses, as the program does:
    // a phone on 127.0.0.1 alone never reaches it, since the program's sockets on those
    // addresses are tied to their interface and cannot send to loopback.
    out << "Call the program (signed in as " << callee.username << ") as " << caller.username
        << ", from a headless phone:\n"
        << "  " << QStringLiteral(NEMBRA_SIP_PHONE_PROGRAM) << " --ws "
        << peer.webSocket().toString() << " --realm " << peer.domain() << " --ca "
        << peer.value("NEMBRA_KAMAILIO_CA_FILE") << " --user " << caller.sipName
        << " --password-file " << QDir(options.dir).filePath(caller.username + ".sip-password")
        << " --call " << callee.extension << "\n";
    // Whole seconds by integer division: 8000 / 1000 prints as 8.
    if (options.seedCalls) {
        out << "Once a user signs in, the other test phones call them in turn and give up after "
            << SeededCalls::kRingMs / 1000 << " s, for the call history.\n";
    }
    // Comes after the servers listen and the files are written, so a script reading standard
    // output can wait for this line.
    out << "Stop with Ctrl+C.\n";
    out.flush();
}

// Writes the bundle, the settings, the SIP password files and the ready file.
bool writeFiles(const Options& options, const LocalServices& services, const KamailioPeer& peer,
                const QString& authorityBundle) {
    const QDir dir(options.dir);
    const QString bundlePath = dir.filePath("ca-bundle.pem");
    // The settings only carry the bundle's path, so they can be made before the bundle itself is
    // written.
    const QJsonObject deployment = services.deploymentSettings(peer.webSocket(), bundlePath);
    // Joins the authority of the test servers with the one of Kamailio, because the program
    // connects to both. The line breaks keep the end of one certificate and the start of the next
    // on separate lines even if a file lacks its final newline.
    const QByteArray bundle =
        readFile(authorityBundle) + "\n" + readFile(peer.value("NEMBRA_KAMAILIO_CA_FILE")) + "\n";
    // The folder is made first, as QSaveFile does not create missing folders. The first failure
    // skips the writes after it.
    bool written =
        dir.mkpath("nembra") && writeFile(bundlePath, bundle) &&
        writeFile(dir.filePath("nembra/deployment.json"), QJsonDocument(deployment).toJson());
    // Once a write has failed, written stays false and the remaining rounds write nothing.
    for (const LocalUser& user : testing::localSignInUsers()) {
        written = written && writeFile(dir.filePath(user.username + ".sip-password"),
                                       user.sipPassword.toUtf8() + "\n");
    }
    written = written && writeFile(dir.filePath("bridge.sip-password"),
                                   testing::kLocalBridgeSipPassword.toUtf8() + "\n");
    // Written last, so that when the ready file appears the files it names are already in place.
    if (written && options.readyFile) {
        written = writeFile(
            *options.readyFile,
            QJsonDocument(readyDescription(options, services, peer, deployment)).toJson());
    }
    return written;
}

// Starts everything in the order of its dependencies, then runs the event loop. The servers and
// the registrar are locals, so each return, early ones included, tears down what was started, in
// reverse order: seeded calls, servers, registrar. Keep the declarations in this order when adding
// to them.
int run(const Options& options) {
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(options.dir)) {
        std::cerr << "local-service: cannot make " << options.dir.toStdString() << "\n";
        return 1;
    }
    // A ready file of an earlier run must not be taken for this one's.
    if (options.readyFile) {
        QFile::remove(*options.readyFile);
    }
    // From here on a stop request waits for the start to end, so nothing is left running.
    bool stopRequested = false;
    // quit() has no effect while no event loop is running, so the flag keeps a request that
    // arrives during the start. It is checked right before exec().
    TerminationSignals termination([&](std::string_view) {
        stopRequested = true;
        QCoreApplication::quit();
    });
    testing::TestCertificates certificates;
    if (!certificates.ok()) {
        std::cerr << "local-service: " << certificates.error().toStdString() << "\n";
        return 1;
    }
    // Declared ahead of the servers, which need its domain, so the registrar is stopped after they
    // are gone.
    const KamailioPeer peer(options.dir);
    if (!peer.started()) {
        std::cerr << "local-service: Kamailio did not start (see " << peer.runDir().toStdString()
                  << "/kamailio.log)\n";
        return 1;
    }
    // The voicemail audio and the photo are generated here, so no media files are needed on disk.
    const testing::LocalMedia media{.voicemailWav = toneWav(3s, {440.0, 554.37}),
                                    .photoPng = testing::testPng(96, 96)};
    LocalServices services(certificates.serverConfiguration(), peer.domain(), media,
                           options.directoryUsers);
    // Set before listen(), so the delay holds from the first request on. Without the option it is
    // 0 ms.
    services.kazoo.slowDownChanges(QStringLiteral("/vmboxes/"), options.slowVoicemailChanges);
    // Ports are chosen at start and the files written next contain the servers' addresses, so
    // listening has to come first.
    if (!services.listen()) {
        std::cerr << "local-service: a server could not listen\n";
        return 1;
    }
    if (!writeFiles(options, services, peer, certificates.authorityBundlePath())) {
        std::cerr << "local-service: could not write into " << options.dir.toStdString() << "\n";
        return 1;
    }
    // Declared outside the condition so that it lives until run() returns, and after services
    // because it keeps a reference to services.kazoo and must be destroyed before it.
    std::unique_ptr<SeededCalls> calls;
    if (options.seedCalls) {
        calls = std::make_unique<SeededCalls>(
            services.kazoo, PhoneSetup{.program = QStringLiteral(NEMBRA_SIP_PHONE_PROGRAM),
                                       .webSocket = peer.webSocket(),
                                       .realm = peer.domain(),
                                       .authority = peer.value("NEMBRA_KAMAILIO_CA_FILE"),
                                       .passwordFolder = options.dir,
                                       .logFolder = options.dir});
    }
    printSignIn(options, services, peer);
    // Delivers events that piled up during the start, so a stop request among them can set the
    // flag before it is read. Going straight into exec() after an ineffective quit() would leave
    // the tool running.
    QCoreApplication::processEvents();
    const int status = stopRequested ? 0 : QCoreApplication::exec();
    // Removed before the destructors stop the servers, so the file does not advertise servers that
    // are shutting down.
    if (options.readyFile) {
        QFile::remove(*options.readyFile);
    }
    return status;
}

}  // namespace
}  // namespace nembra::local

// The application object comes first because the event loop, timers and child processes used by
// run() depend on it. Status 2 is kept for bad arguments, and run() returns 1 for a failed start.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Looked for ahead of parseArguments(), so help is shown even when the rest of the line is
    // unusable.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::cout << nembra::local::kUsage;
        return 0;
    }
    const std::optional<nembra::local::Options> options = nembra::local::parseArguments(arguments);
    if (!options) {
        std::cerr << nembra::local::kUsage;
        return 2;
    }
    return nembra::local::run(*options);
}
