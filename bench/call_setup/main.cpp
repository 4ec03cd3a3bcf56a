// Call setup through Kamailio on loopback: the time from --call to "confirmed" and to the first
// decoded audio, median of a number of calls, and the answering phone's
// resident memory and CPU while idle-registered and while in a call.
#include <unistd.h>

#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/sip_phone_process.h"

namespace {

using nembra::testing::eventNumber;
using nembra::testing::SipPhoneProcess;

constexpr int kCalls = 20;
constexpr auto kSampleWindow = std::chrono::seconds(2);
constexpr auto kStartUpWork = std::chrono::seconds(1);

struct Server {
    std::string wssUrl;
    std::string caFile;
    std::string domain;
};

struct Account {
    const char* user;
    const char* password;
};
constexpr Account kAlice{"alice", "alice-interop-pass"};
constexpr Account kBob{"bob", "bob-interop-pass"};

// Runs the Kamailio helper; true when it exited 0.
bool runPeer(const std::string& action, const std::string& runDir) {
    const std::string command = std::string("'") + KAMAILIO_PEER + "' " + action + " '" + runDir +
                                "' >'" + runDir + ".helper.log' 2>&1";
    return std::system(command.c_str()) == 0;
}

// The server's address and authority from the run folder's peer.env.
std::optional<Server> loadServer(const std::string& runDir) {
    std::ifstream in(runDir + "/peer.env");
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    Server server{values["NEMBRA_KAMAILIO_WSS_URL"], values["NEMBRA_KAMAILIO_CA_FILE"],
                  values["NEMBRA_KAMAILIO_DOMAIN"]};
    if (server.wssUrl.empty() || server.caFile.empty() || server.domain.empty()) {
        return std::nullopt;
    }
    return server;
}

// Stops the server of the run folder whatever happens after it started.
class RunningServer {
public:
    explicit RunningServer(std::string runDir) : runDir_(std::move(runDir)) {}
    ~RunningServer() { runPeer("stop", runDir_); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

private:
    std::string runDir_;
};

std::vector<std::string> phoneArguments(const Server& server, const Account& account,
                                        const std::string& folder, std::vector<std::string> extra) {
    const std::string passwordFile = folder + "/" + account.user + ".password";
    std::ofstream(passwordFile) << account.password << "\n";
    std::vector<std::string> arguments = {
        "--ws",    server.wssUrl, "--user", account.user,  "--password-file", passwordFile,
        "--realm", server.domain, "--ca",   server.caFile, "--loopback-media"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Resident memory in KiB, from /proc/PID/status.
long residentKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// User plus system CPU time in clock ticks, from /proc/PID/stat (fields 14 and 15).
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::atol(field.c_str());
        } else if (index == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

struct Usage {
    long residentKib = -1;
    double cpuPercent = -1;
};

// The process's memory at the end of a window and its CPU share over it.
Usage sampleUsage(pid_t pid) {
    const long ticksBefore = cpuTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kSampleWindow);
    const long ticksAfter = cpuTicks(pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Usage usage;
    usage.residentKib = residentKib(pid);
    if (ticksBefore >= 0 && ticksAfter >= 0) {
        usage.cpuPercent =
            100.0 * static_cast<double>(ticksAfter - ticksBefore) / sysconf(_SC_CLK_TCK) / seconds;
    }
    return usage;
}

// The elapsed time of the phone's first event of `kind` (its first decoded audio, for "media").
std::optional<int> firstEventAt(SipPhoneProcess& phone, const std::string& kind) {
    for (const QJsonObject& event : phone.events(kind)) {
        if (kind != "media" || event.value("first_audio").toBool()) {
            return eventNumber(event, "elapsed_ms");
        }
    }
    return std::nullopt;
}

struct CallFigures {
    std::optional<int> confirmedMs;
    std::optional<int> firstAudioMs;
    std::optional<Usage> idle;
    std::optional<Usage> inCall;
};

// One call from alice to bob. The caller places the call the moment it is registered, so the
// times count from its "registered" event.
CallFigures placeCall(const Server& server, const std::string& folder, int index, bool sample) {
    CallFigures figures;
    const std::string tag = std::to_string(index);
    SipPhoneProcess bob("bob" + tag, folder, phoneArguments(server, kBob, folder, {"--answer"}));
    if (!bob.waitForEvent("registered")) {
        std::cerr << "bob did not register:\n" << bob.lastLines(20);
        return figures;
    }
    if (sample) {
        // Past the media engine's start-up work, which runs once the phone starts.
        std::this_thread::sleep_for(kStartUpWork);
        figures.idle = sampleUsage(bob.pid());
    }
    SipPhoneProcess alice(
        "alice" + tag, folder,
        phoneArguments(server, kAlice, folder, {"--call", "bob", "--hangup-after", "4"}));
    if (!alice.waitForEvent("confirmed")) {
        std::cerr << "the call was not confirmed:\n" << alice.lastLines(20) << bob.lastLines(20);
        return figures;
    }
    if (sample) {
        figures.inCall = sampleUsage(bob.pid());
    }
    alice.waitForExit();
    bob.waitForExit();
    const auto registered = firstEventAt(alice, "registered");
    const auto confirmed = firstEventAt(alice, "confirmed");
    const auto audio = firstEventAt(alice, "media");
    if (registered && confirmed) {
        figures.confirmedMs = *confirmed - *registered;
    }
    if (registered && audio) {
        figures.firstAudioMs = *audio - *registered;
    }
    return figures;
}

std::string median(std::vector<int> values) {
    if (values.empty()) {
        return "n/a";
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double value =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (min %d, max %d, n=%zu)", value, values.front(),
                  values.back(), values.size());
    return text;
}

void printUsage(const char* what, const std::optional<Usage>& usage) {
    if (!usage) {
        std::printf("%-34s n/a\n", what);
        return;
    }
    std::printf("%-34s RSS %ld KiB, CPU %.1f %% of one core\n", what, usage->residentKib,
                usage->cpuPercent);
}

}  // namespace

int main() {
    const std::string runDir = CALL_SETUP_RUN_DIR;
    runPeer("stop", runDir);
    if (!runPeer("start", runDir)) {
        std::cerr << "Kamailio did not start; see " << runDir << ".helper.log\n";
        return 1;
    }
    RunningServer running(runDir);
    const std::optional<Server> server = loadServer(runDir);
    if (!server) {
        std::cerr << runDir << "/peer.env lacks the server's address\n";
        return 1;
    }
    const std::string folder = runDir + "/phones";
    std::system(("mkdir -p '" + folder + "'").c_str());

    std::vector<int> confirmed;
    std::vector<int> firstAudio;
    CallFigures sampled;
    for (int index = 0; index < kCalls; ++index) {
        CallFigures figures = placeCall(*server, folder, index, index == 0);
        if (figures.confirmedMs) {
            confirmed.push_back(*figures.confirmedMs);
        }
        if (figures.firstAudioMs) {
            firstAudio.push_back(*figures.firstAudioMs);
        }
        if (index == 0) {
            sampled = figures;
        }
    }
    std::printf("call setup through Kamailio on loopback (TLS WebSocket), %d calls\n", kCalls);
    std::printf("%-34s %s\n", "--call to confirmed, median:", median(confirmed).c_str());
    std::printf("%-34s %s\n", "--call to first audio, median:", median(firstAudio).c_str());
    std::printf("  (first audio: the caller's first decoded audio buffer, checked every 5 ms)\n");
    printUsage("answering phone, idle-registered:", sampled.idle);
    printUsage("answering phone, in a call:", sampled.inCall);
    return 0;
}
