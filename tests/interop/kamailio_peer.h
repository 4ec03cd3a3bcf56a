#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nembra::testing {

// The test Kamailio as its start helper (tests/support/kamailio/kamailio_peer) describes it in
// peer.env of its run folder. CTest starts the peer once for every test labelled "interop"; a
// test run by hand needs `kamailio_peer start <build>/kamailio` first.
struct KamailioPeer {
    std::string wssUrl;  // wss://127.0.0.1:<port>
    std::string caFile;  // the throwaway authority that signed the server certificate
    std::string domain;  // the SIP domain of the test users
    std::string logFile;
    int tcpPort = 0;  // plain SIP over TCP on 127.0.0.1
    // With a peer namespace (NEMBRA_KAMAILIO_PEER_NETNS=1 at start): its name, the address inside
    // it, and Kamailio's SIP over UDP address facing it (on the TLS WebSocket's port number).
    std::string peerNetns;
    std::string peerAddress;
    std::string udpHost;

    // The TLS WebSocket's port, which is also the UDP port of `udpHost`.
    int port() const;

    // Reads peer.env in `runDir`; none, with the reason in `error`, when the peer is not running.
    static std::optional<KamailioPeer> load(const std::string& runDir, std::string& error);

    // The last `lines` lines of Kamailio's log.
    std::string logTail(int lines) const;
};

// A fixed test user of the peer's configuration (route[PASSWORD] in
// tests/support/kamailio/kamailio.cfg holds the same passwords).
struct KamailioUser {
    const char* name;
    const char* password;
};
inline constexpr KamailioUser kAlice{"alice", "alice-interop-pass"};
inline constexpr KamailioUser kBob{"bob", "bob-interop-pass"};
inline constexpr KamailioUser kCarol{"carol", "carol-interop-pass"};
// The conference bridge stand-in (sip-phone --bridge).
inline constexpr KamailioUser kBridge{"bridge", "bridge-interop-pass"};

// Base of the interop tests: finds the running peer before each test (and fails the test when
// there is none) and prints Kamailio's last log lines after a test that failed.
class KamailioPeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    KamailioPeer peer;
};

}  // namespace nembra::testing
