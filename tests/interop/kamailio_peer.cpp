/*
 * Parses the key=value lines of peer.env into a KamailioPeer, which the test fixture loads before
 * a test. A file that cannot be opened or a missing required value becomes an error text, and
 * SetUp turns that into a fatal failure. After a failed test, TearDown prints the end of the
 * server's log.
 */
#include "interop/kamailio_peer.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>

#include "support/qt_test_application.h"

namespace nembra::testing {

std::optional<KamailioPeer> KamailioPeer::load(const std::string& runDir, std::string& error) {
    const std::string path = runDir + "/peer.env";
    std::ifstream in(path);
    if (!in) {
        error = "the Kamailio peer is not running (no " + path +
                "): run the tests through CTest, or start it with "
                "tests/support/kamailio/kamailio_peer start " +
                runDir;
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so a value may hold one itself: "A=b=c" gives key A and value
        // "b=c". A repeated key keeps its last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // An absent key reads as an empty string here, and atoi turns that into port 0. Only the check
    // further down makes a value required.
    KamailioPeer peer{values["NEMBRA_KAMAILIO_WSS_URL"], values["NEMBRA_KAMAILIO_CA_FILE"],
                      values["NEMBRA_KAMAILIO_DOMAIN"], values["NEMBRA_KAMAILIO_LOG"],
                      std::atoi(values["NEMBRA_KAMAILIO_TCP_PORT"].c_str())};
    peer.peerNetns = values["NEMBRA_KAMAILIO_PEER_NETNS"];
    peer.peerAddress = values["NEMBRA_KAMAILIO_PEER_ADDRESS"];
    peer.udpHost = values["NEMBRA_KAMAILIO_UDP_HOST"];
    if (peer.wssUrl.empty() || peer.caFile.empty() || peer.domain.empty()) {
        error = path + " lacks the URL, the authority or the domain";
        return std::nullopt;
    }
    return peer;
}

int KamailioPeer::port() const {
    const auto colon = wssUrl.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(wssUrl.c_str() + colon + 1);
}

std::string KamailioPeer::logTail(int lines) const {
    std::ifstream in(logFile);
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
        last.push_back(std::move(line));
        if (static_cast<int>(last.size()) > lines) {
            last.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : last) {
        text += line + '\n';
    }
    return text;
}

void KamailioPeerTest::SetUp() {
    ensureCoreApplication();
    std::string error;
    std::optional<KamailioPeer> found = KamailioPeer::load(NEMBRA_KAMAILIO_RUN_DIR, error);
    ASSERT_TRUE(found) << error;
    peer = *found;
}

void KamailioPeerTest::TearDown() {
    // The log path is still empty when SetUp found no peer.
    if (HasFailure() && !peer.logFile.empty()) {
        std::cout << "---- last lines of Kamailio's log " << peer.logFile << " ----\n"
                  << peer.logTail(60) << "----\n";
    }
}

}  // namespace nembra::testing
