// Call setup through Kamailio on loopback: dial to confirmed, dial to first decoded audio and
// confirmed to first audio over a number of calls, then the CPU and memory of both phones in a
// longer call.
#include <unistd.h>

#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/command_line.h"
#include "call_setup/phone_calls.h"
#include "interop/sip_phone_process.h"

namespace {

using nembra::bench::CallFigures;
using nembra::bench::callFigures;
using nembra::bench::kAlice;
using nembra::bench::kBob;
using nembra::bench::median;
using nembra::bench::phoneArguments;
using nembra::bench::Server;
using nembra::testing::SipPhoneProcess;

constexpr int kDefaultCalls = 20;
constexpr int kLongCallSeconds = 30;

// Resident memory in KiB, from /proc/PID/status.
long residentKib(pid_t pid) {
    // A process that has gone leaves no file to open, so the loop body never runs and the function
    // falls through to -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // rfind limited to position 0 is a starts-with test. The label is six characters long, and
        // atol skips the blanks after it and stops at the unit, so "VmRSS:   20480 kB" gives
        // 20480.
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
    // An unreadable file leaves the text empty, so no parenthesis is found. The -1 tells
    // sampleUsage to leave the CPU share unset.
    if (close == std::string::npos) {
        return -1;
    }
    // Skipping the parenthesis and the blank after it puts the stream at the process state, which
    // is field 3, so the loop counts from 3. For "1234 (sip phone) S 1 ..." the first field read
    // is "S".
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

// The context switches of all the process's threads so far, and how many threads it has: each
// switch away from a thread is one of its wake-ups ending.
struct Switches {
    long count = 0;
    int threads = 0;
};

Switches contextSwitches(pid_t pid) {
    Switches switches;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error code, a task folder that cannot be opened gives an empty loop and zero counts
    // instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);) {
            // The kernel writes two such lines per thread, voluntary_ctxt_switches and
            // nonvoluntary_ctxt_switches. The shared ending matches both, so their sum is counted.
            if (line.find("ctxt_switches:") != std::string::npos) {
                switches.count += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
        ++switches.threads;
    }
    return switches;
}

// The -1 defaults mark a figure that was not obtained, as 0 is a real result for an idle process.
// cpuPercent keeps its -1 when either tick reading failed.
struct Usage {
    long residentKib = -1;
    double cpuPercent = -1;
    double wakeUpsPerFrame = -1;  // per 20 ms of the call
    int threads = 0;
};

// The processes' memory at the end of a window and their CPU shares over it.
std::vector<Usage> sampleUsage(const std::vector<pid_t>& pids, std::chrono::seconds window) {
    // The baselines are stored in the order of `pids`, and the second loop pairs them with the
    // later readings by index.
    std::vector<long> ticksBefore;
    std::vector<Switches> switchesBefore;
    for (const pid_t pid : pids) {
        ticksBefore.push_back(cpuTicks(pid));
        switchesBefore.push_back(contextSwitches(pid));
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    // The shares are divided by the time that really passed, because sleep_for may return later
    // than asked.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Usage> usages;
    for (std::size_t index = 0; index < pids.size(); ++index) {
        const long ticksAfter = cpuTicks(pids[index]);
        const Switches switchesAfter = contextSwitches(pids[index]);
        Usage usage;
        usage.residentKib = residentKib(pids[index]);
        usage.threads = switchesAfter.threads;
        // A window of 30 s holds 1500 frames of 20 ms, so 3000 switches in it give 2.0 wake-ups
        // per frame.
        usage.wakeUpsPerFrame =
            static_cast<double>(switchesAfter.count - switchesBefore[index].count) /
            (seconds / 0.020);
        // Ticks become seconds through the system's tick rate: at 100 ticks per second, 600 ticks
        // over 30 s are 6 s of CPU, or 20 %. The threads' times add up, so a busy process can pass
        // 100 %.
        if (ticksBefore[index] >= 0 && ticksAfter >= 0) {
            usage.cpuPercent = 100.0 * static_cast<double>(ticksAfter - ticksBefore[index]) /
                               sysconf(_SC_CLK_TCK) / seconds;
        }
        usages.push_back(usage);
    }
    return usages;
}

// Both stay empty when the call was never confirmed, and printUsage then writes n/a for them.
struct LongCallFigures {
    std::optional<Usage> caller;
    std::optional<Usage> answerer;
};

// One call from alice to bob, hung up by alice `seconds` after it is confirmed. With a sample
// window, both phones' CPU and memory are measured over that window of the call.
CallFigures placeCall(const Server& server, const std::string& folder, const std::string& tag,
                      int seconds, int callAfterMs,
                      std::optional<std::chrono::seconds> sampleWindow = {},
                      LongCallFigures* usage = nullptr) {
    SipPhoneProcess bob("bob" + tag, folder,
                        phoneArguments(server, kBob, folder, {"--answer", "--loopback-media"}));
    // Bob has to be registered before alice starts, or the server would have nowhere to route her
    // call.
    if (!bob.waitForEvent("registered")) {
        std::cerr << "bob did not register:\n" << bob.lastLines(20);
        // Empty figures stand for a failed call. The caller adds nothing to its lists for them, so
        // the run goes on with fewer samples.
        return {};
    }
    std::vector<std::string> calling = {"--loopback-media", "--call", "bob", "--hangup-after",
                                        std::to_string(seconds)};
    // The option takes seconds, so 1500 ms is passed as "1.500000". With 0 it is left out
    // altogether.
    if (callAfterMs > 0) {
        calling.insert(calling.end(), {"--call-after", std::to_string(callAfterMs / 1000.0)});
    }
    SipPhoneProcess alice("alice" + tag, folder, phoneArguments(server, kAlice, folder, calling));
    if (!alice.waitForEvent("confirmed")) {
        std::cerr << "the call was not confirmed:\n" << alice.lastLines(20) << bob.lastLines(20);
        return {};
    }
    // Sampling blocks this thread while the call runs, so `seconds` has to be longer than the
    // window, or part of the window would fall after the hang-up. The usages come back in the
    // order of the pids given: caller first, then answerer.
    if (sampleWindow && usage != nullptr) {
        const auto usages = sampleUsage({alice.pid(), bob.pid()}, *sampleWindow);
        usage->caller = usages[0];
        usage->answerer = usages[1];
    }
    // The limits are in milliseconds and leave 30 s beyond the planned call: a 2 s call is given
    // 32,000 ms. The figures are read only after both waits, when the caller's events are
    // complete.
    alice.waitForExit((seconds + 30) * 1000);
    bob.waitForExit((seconds + 30) * 1000);
    return callFigures(alice, callAfterMs);
}

void printUsage(const char* what, const std::optional<Usage>& usage) {
    if (!usage) {
        std::printf("%-36s n/a\n", what);
        return;
    }
    // The name column has the same width of 36 as the lines main prints, so the figures line up.
    // Dividing KiB by 1024 turns 51200 into 50.0.
    std::printf("%-36s RSS %.1f MB, CPU %.1f %% of one core, %d threads, %.1f wake-ups per 20 ms\n",
                what, static_cast<double>(usage->residentKib) / 1024.0, usage->cpuPercent,
                usage->threads, usage->wakeUpsPerFrame);
}

constexpr const char* kUsage =
    "usage: call-setup [--calls N] [--port P] [--dial-after MS] [--help]\n"
    "Places N calls (default 20) from one sip-phone to another through a Kamailio of its own on\n"
    "loopback and prints dial to confirmed, dial to first audio and confirmed to first audio\n"
    "(median, min, max), then both phones' CPU and memory over a 30 s call.\n"
    "--port runs the Kamailio on TLS WebSocket port P (default: 5065 or the next free one).\n"
    "--dial-after has the caller dial MS milliseconds after it registers, past its start-up\n"
    "work (default: at once, as a phone started to place one call).\n";

// `port` has no default here: left empty, it leaves the environment that the Kamailio helper sees
// unchanged.
struct Options {
    int calls = kDefaultCalls;
    std::optional<int> port;
    int dialAfterMs = 0;
};

// The options, or none with the reason written (exit code in `status`).
std::optional<Options> parseOptions(int argc, char** argv, int& status) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            status = 0;
            return std::nullopt;
        }
        const bool takesValue = name == "--calls" || name == "--port" || name == "--dial-after";
        // The increment consumes the value, so the loop goes on at the next option. The same range
        // of 1 to 65535 holds for all three options, which means that "--dial-after 0" is refused
        // and the immediate dial is had by leaving the option out.
        const auto value = takesValue && index + 1 < argc
                               ? nembra::bench::wholeNumber(argv[++index], 1, 65535)
                               : std::nullopt;
        // An unknown option never gets a value, so it ends here too, and `takesValue` picks the
        // message. The temporary strings live until the end of the whole call, which keeps their
        // c_str() pointers valid for fprintf.
        if (!value) {
            std::fprintf(stderr, "call-setup: %s\n%s",
                         takesValue ? ("bad or missing value for " + name).c_str()
                                    : ("unknown option " + name).c_str(),
                         kUsage);
            status = 2;
            return std::nullopt;
        }
        if (name == "--calls") {
            options.calls = *value;
        } else if (name == "--port") {
            options.port = *value;
        } else {
            options.dialAfterMs = *value;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Options> options = parseOptions(argc, argv, status);
    if (!options) {
        return status;
    }
    if (options->port) {
        // This has to come before the server is started: the helper runs as a child process and
        // inherits the variable from this one.
        setenv("NEMBRA_KAMAILIO_PORT", std::to_string(*options->port).c_str(), 1);
    }
    const std::string runDir = CALL_SETUP_RUN_DIR;
    // The destructor stops the Kamailio on each return below, the early one included. `server`
    // refers into this object, so `running` must outlive its use.
    const nembra::bench::RunningServer running(runDir);
    const std::optional<Server>& server = running.server();
    if (!server) {
        return 1;
    }
    const std::string folder = runDir + "/phones";
    // phoneArguments writes password files into this folder, and a file stream does not create
    // missing folders.
    std::system(("mkdir -p '" + folder + "'").c_str());

    // The lists are filled independently, so their lengths may differ when a call was confirmed
    // but had no audio; median prints the count of each.
    std::vector<int> confirmed;
    std::vector<int> firstAudio;
    std::vector<int> confirmedToAudio;
    for (int index = 0; index < options->calls; ++index) {
        const CallFigures figures =
            placeCall(*server, folder, std::to_string(index), 2, options->dialAfterMs);
        // Each pair joins an optional figure to a pointer to its list. The pairs are copies, but
        // the pointers still append to the lists above.
        for (auto [value, values] : {std::pair{figures.confirmedMs, &confirmed},
                                     std::pair{figures.firstAudioMs, &firstAudio},
                                     std::pair{figures.confirmedToAudioMs, &confirmedToAudio}}) {
            if (value) {
                values->push_back(*value);
            }
        }
    }
    LongCallFigures usage;
    const auto window = std::chrono::seconds(kLongCallSeconds);
    // The call lasts 32 s for a window of 30 s, so that sampling ends before alice hangs up. Its
    // setup times are dropped and do not enter the medians.
    placeCall(*server, folder, "-long", kLongCallSeconds + 2, options->dialAfterMs, window, &usage);

    std::printf("call setup through Kamailio on loopback (TLS WebSocket), %d calls\n",
                options->calls);
    std::printf("%-36s %s\n", "dial to confirmed, median:", median(confirmed).c_str());
    std::printf("%-36s %s\n", "dial to first audio, median:", median(firstAudio).c_str());
    std::printf("%-36s %s\n",
                "confirmed to first audio, median:", median(confirmedToAudio).c_str());
    std::printf(
        "  (dial: the caller's registration, when it places the call; first audio: its\n"
        "   first decoded audio buffer, checked every 5 ms)\n");
    std::printf("over %d s of a call:\n", kLongCallSeconds);
    printUsage("  calling phone:", usage.caller);
    printUsage("  answering phone:", usage.answerer);
    // The status says that the benchmark ran, not that each call succeeded; failed calls show as
    // n/a or a smaller n.
    return 0;
}
