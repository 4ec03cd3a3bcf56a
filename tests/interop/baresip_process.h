#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interop/kamailio_peer.h"

namespace nembra::testing {

// One baresip user agent, a black-box SIP peer, in the Kamailio peer's network namespace: SIP
// over UDP through Kamailio's address facing the namespace, ICE, DTLS-SRTP and Opus, a 440 Hz
// tone as its microphone, calls answered at once. Its configuration and log (standard output
// and error, with -v) live in `folder`. A baresip still running when the object goes is ended.
class BaresipProcess {
public:
    // Registers `user`; `commands` are baresip's own, run once it has started (-e).
    BaresipProcess(const KamailioPeer& server, const KamailioUser& user, const std::string& folder,
                   std::vector<std::string> commands = {});
    ~BaresipProcess();

    BaresipProcess(const BaresipProcess&) = delete;
    BaresipProcess& operator=(const BaresipProcess&) = delete;

    // Waits until its log has `count` lines holding `text`; false when it exited first or the
    // limit passed.
    bool waitForLine(const std::string& text, std::size_t count = 1, int limitMs = 20'000);
    // How many lines of its log hold `text`.
    std::size_t linesWith(const std::string& text) const;
    // The RTP packets of the last call it reported at that call's end (sent, received), or none.
    std::optional<std::pair<int, int>> lastCallPackets() const;
    // Ends it (SIGTERM; SIGKILL after 5 s) and waits for it.
    void stop();

    // The last lines of its log, for a failure report.
    std::string lastLines(int lines) const;

private:
    bool exited();

    std::string logFile_;
    pid_t pid_ = -1;
    bool done_ = false;
};

}  // namespace nembra::testing
