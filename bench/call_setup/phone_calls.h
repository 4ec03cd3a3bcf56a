#pragma once

// What the call benchmarks share: the Kamailio they run, the two test accounts, the phones'
// arguments and the figures read from the phones' events.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interop/sip_phone_process.h"

namespace nembra::bench {

struct Server {
    std::string wssUrl;
    std::string caFile;
    std::string domain;
};

struct Account {
    const char* user;
    const char* password;
};
inline constexpr Account kAlice{"alice", "alice-interop-pass"};
inline constexpr Account kBob{"bob", "bob-interop-pass"};

// The KEY=VALUE lines of a file such as a helper's environment file.
std::map<std::string, std::string> keyValueFile(const std::string& path);

// Runs the Kamailio helper with `action` ("start", "stop") on `runDir`; true when it exited 0.
bool runPeer(const std::string& action, const std::string& runDir);

// The server's address and authority from the run folder's peer.env.
std::optional<Server> loadServer(const std::string& runDir);

// Starts the Kamailio of the run folder and stops it again whatever happens after.
class RunningServer {
public:
    explicit RunningServer(std::string runDir);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    // The server once it started, or none with the reason written to standard error.
    const std::optional<Server>& server() const { return server_; }

private:
    std::string runDir_;
    std::optional<Server> server_;
};

// A sip-phone's arguments for `account` on `server`, its password in a file in `folder`, then
// `extra`.
std::vector<std::string> phoneArguments(const Server& server, const Account& account,
                                        const std::string& folder, std::vector<std::string> extra);

// The elapsed time of the phone's first event of `kind` (its first decoded audio, for "media").
std::optional<int> firstEventAt(nembra::testing::SipPhoneProcess& phone, const std::string& kind);

struct CallFigures {
    std::optional<int> confirmedMs;
    std::optional<int> firstAudioMs;
    std::optional<int> confirmedToAudioMs;
};

// The times of the caller's finished call, counted from the moment it dials: `callAfterMs` after
// its "registered" event.
CallFigures callFigures(nembra::testing::SipPhoneProcess& caller, int callAfterMs);

// "12.5 ms (min 10, max 20, n=3)", or "n/a" for no values.
std::string median(std::vector<int> values);

}  // namespace nembra::bench
