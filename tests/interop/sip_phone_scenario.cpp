/*
 * Sets up and clears away what a phone scenario needs: a folder for each test, the phone processes
 * writing into it, and, where a test asks for one, its own Kamailio driven by a helper command in
 * a shell. SetUp creates the folder that startPhone and startPhoneWith use, and the fixture owns
 * the phones until TearDown. TearDown collects their last lines, destroys them, and then either
 * prints those lines and keeps the folder or deletes it.
 */
#include "interop/sip_phone_scenario.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace nembra::testing {

namespace {

constexpr int kLinesOnFailure = 40;

}  // namespace

// A kind is compared with the last one kept, so repeats fold even when an ignored event lies
// between them: progress, media, progress, confirmed gives progress, confirmed. Kinds outside the
// set, "error" included, are kept.
std::vector<std::string> callStates(const std::vector<QJsonObject>& events) {
    static const std::set<std::string> kNotCallStates = {"transport", "registered", "unregistered",
                                                         "media", "transfer"};
    std::vector<std::string> kinds;
    for (const QJsonObject& event : events) {
        const std::string kind = eventText(event, "event");
        if (!kNotCallStates.contains(kind) && (kinds.empty() || kinds.back() != kind)) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

OwnKamailioPeer::OwnKamailioPeer(std::string runDir, bool peerNamespace)
    : runDir_(std::move(runDir)), peerNamespace_(peerNamespace) {
    if (!run("start")) {
        return;
    }
    peer_ = KamailioPeer::load(runDir_, error_);
}

OwnKamailioPeer::~OwnKamailioPeer() {
    run("stop");
}

// peer_ is not loaded again, so pointers to it stay valid across the restart.
bool OwnKamailioPeer::restart() {
    return run("restart");
}

bool OwnKamailioPeer::run(const std::string& command) {
    // The helper's own report goes beside the server's log.
    const std::string line = std::string(peerNamespace_ ? "NEMBRA_KAMAILIO_PEER_NETNS=1 " : "") +
                             NEMBRA_KAMAILIO_PEER + " " + command + " '" + runDir_ + "' >>'" +
                             runDir_ + ".helper.log' 2>&1";
    // The shell opens the helper's log, which lies beside the run folder, before the helper
    // starts, so the parent folder must exist by then.
    std::filesystem::create_directories(runDir_);
    if (std::system(line.c_str()) != 0) {
        error_ = "kamailio_peer " + command + " failed; see " + runDir_ + ".helper.log";
        return false;
    }
    return true;
}

void SipPhoneScenarioTest::SetUp() {
    KamailioPeerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here.
    if (HasFatalFailure()) {
        return;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = ::testing::TempDir() + "sip_phone_" + test->test_suite_name() + "_" + test->name() +
             "_" + std::to_string(::getpid());
    // Process ids recur and a failed run leaves its files, so an old folder of the same name may
    // exist.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

void SipPhoneScenarioTest::TearDown() {
    const bool failed = HasFailure();
    // Every phone has exited (or is killed) before the files are read or removed.
    std::vector<std::string> lines;
    for (auto& phone : phones_) {
        lines.push_back(phone->lastLines(kLinesOnFailure));
    }
    // Destroying the objects kills phones that still run, so none writes into the folder while it
    // is deleted. Their lines had to be taken before this.
    phones_.clear();
    if (failed) {
        for (const std::string& text : lines) {
            std::cout << text;
        }
        if (extraPeer != nullptr) {
            std::cout << "---- last lines of the test's own Kamailio " << extraPeer->logFile
                      << " ----\n"
                      << extraPeer->logTail(kLinesOnFailure * 2) << "----\n";
        }
        std::cout << "(the phones' files stay in " << folder << ")\n";
    } else if (!folder.empty()) {
        std::filesystem::remove_all(folder);
    }
    KamailioPeerTest::TearDown();
}

std::vector<std::string> SipPhoneScenarioTest::accountArguments(const KamailioUser& user,
                                                                const KamailioPeer& server) const {
    return {"--ws",    server.wssUrl, "--ca",        server.caFile, "--user",
            user.name, "--realm",     server.domain, "--log-level", "debug"};
}

SipPhoneProcess& SipPhoneScenarioTest::startPhone(const KamailioUser& user,
                                                  std::vector<std::string> extra,
                                                  const KamailioPeer* server) {
    const std::string passwordFile = folder + "/" + user.name + ".password";
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // the phone starts.
    std::ofstream(passwordFile) << user.password << '\n';
    std::vector<std::string> arguments = accountArguments(user, server ? *server : peer);
    arguments.insert(arguments.end(), {"--password-file", passwordFile});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // The running number keeps two phones of one user apart: alice started third is "alice-3".
    return startPhoneWith(std::string(user.name) + "-" + std::to_string(phones_.size() + 1),
                          std::move(arguments));
}

SipPhoneProcess& SipPhoneScenarioTest::startPhoneWith(const std::string& name,
                                                      std::vector<std::string> arguments) {
    // The vector holds pointers, so references returned earlier stay valid when it grows.
    phones_.push_back(std::make_unique<SipPhoneProcess>(name, folder, std::move(arguments)));
    return *phones_.back();
}

void SipPhoneOwnServerTest::SetUp() {
    SipPhoneScenarioTest::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    own = std::make_unique<OwnKamailioPeer>(std::string(NEMBRA_KAMAILIO_RUN_DIR) + "-" + name);
    // A fatal failure here makes GoogleTest skip the test body, so server() is not called there
    // without a peer; TearDown still runs.
    ASSERT_TRUE(own->peer()) << own->error();
    extraPeer = &*own->peer();
}

void SipPhoneOwnServerTest::TearDown() {
    SipPhoneScenarioTest::TearDown();
    // Only now may the server go: the base TearDown reads its log through extraPeer, which points
    // into own.
    own.reset();
}

}  // namespace nembra::testing
