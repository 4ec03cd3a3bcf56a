#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interop/kamailio_peer.h"
#include "interop/sip_phone_process.h"

namespace nembra::testing {

// The kinds of the call events among `events`, repeats folded: without transport,
// registration, media reports and transfer steps.
std::vector<std::string> callStates(const std::vector<QJsonObject>& events);

// A Kamailio of a test's own, in its own run folder on the next free port, for a scenario that
// stops or restarts the server and must not disturb the tests that share the common one. Started
// by the constructor, stopped by the destructor.
class OwnKamailioPeer {
public:
    // With `peerNamespace`, it also makes a private network namespace for a far end and listens
    // for SIP over UDP facing it (root only; see kamailio_peer).
    explicit OwnKamailioPeer(std::string runDir, bool peerNamespace = false);
    ~OwnKamailioPeer();

    OwnKamailioPeer(const OwnKamailioPeer&) = delete;
    OwnKamailioPeer& operator=(const OwnKamailioPeer&) = delete;

    // The running server; none when it did not start (`error` says why).
    const std::optional<KamailioPeer>& peer() const { return peer_; }
    const std::string& error() const { return error_; }
    // Stops it and starts it again on the same port; its registrations are gone.
    bool restart();

private:
    bool run(const std::string& command);

    std::string runDir_;
    bool peerNamespace_ = false;
    std::optional<KamailioPeer> peer_;
    std::string error_;
};

// Base of the scenarios that drive real sip-phone processes through Kamailio. After a failed
// test it prints the last lines of every phone, besides Kamailio's; the phones' files stay in
// the test's folder then.
class SipPhoneScenarioTest : public KamailioPeerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a phone for `user` on `server` (the common peer unless given), with the password
    // in a file, and `extra` arguments after the account's.
    SipPhoneProcess& startPhone(const KamailioUser& user, std::vector<std::string> extra,
                                const KamailioPeer* server = nullptr);
    // Starts a phone with exactly these arguments.
    SipPhoneProcess& startPhoneWith(const std::string& name, std::vector<std::string> arguments);
    // The account arguments without a password.
    std::vector<std::string> accountArguments(const KamailioUser& user,
                                              const KamailioPeer& server) const;

    // A folder of this test's own.
    std::string folder;
    // Printed with the phones' lines after a failure.
    const KamailioPeer* extraPeer = nullptr;

private:
    std::vector<std::unique_ptr<SipPhoneProcess>> phones_;
};

// A scenario on a Kamailio of its own, named after the test: a phone registered by a parallel
// test with the same user would be offered its calls as well.
class SipPhoneOwnServerTest : public SipPhoneScenarioTest {
protected:
    void SetUp() override;
    void TearDown() override;

    const KamailioPeer& server() const { return *own->peer(); }

    std::unique_ptr<OwnKamailioPeer> own;
};

}  // namespace nembra::testing
