// Calls over a link with delay and jitter: the far phone on one test host (a network
// namespace), the near phone and Kamailio on another, joined by wirefilter. For each jitter it
// prints dial to first audio and, per minute of received audio, the packets the jitter buffer
// gave up on (each concealed by the decoder) and those that came too late to be played.
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/command_line.h"
#include "call_setup/phone_calls.h"
#include "interop/sip_phone_process.h"
#include "jitter/network_namespace.h"
#include "jitter/tcp_relay.h"

namespace {

using nembra::bench::CallFigures;
using nembra::bench::InNamespace;
using nembra::bench::kAlice;
using nembra::bench::kBob;
using nembra::bench::median;
using nembra::bench::NetworkNamespace;
using nembra::bench::phoneArguments;
using nembra::bench::RelayEnd;
using nembra::bench::Server;
using nembra::bench::TcpRelay;
using nembra::testing::SipPhoneProcess;

// The caller dials this long after registering, past its start-up work.
constexpr int kCallAfterMs = 1000;

constexpr const char* kUsage =
    "usage: jitter-bench [--jitter MS,MS,...] [--delay MS] [--calls N] [--seconds S] [--reorder]\n"
    "                    [--help]\n"
    "Places N calls (default 5) of S seconds (default 12) for each jitter (default 0,20,50) over\n"
    "a link that delays every packet, both ways, by --delay (default 50) plus or minus up to the\n"
    "jitter, packets leaving in order (with --reorder, a later one may overtake). The answering\n"
    "phone sits on its own test host (a network namespace) behind the link; the\n"
    "caller and Kamailio on another. Prints, per jitter, dial to first audio (median)\n"
    "and, for each direction, the packets received, concealed (given up by the jitter buffer)\n"
    "and late (discarded on arrival), per minute of received audio. Needs root, vde_switch and\n"
    "wirefilter.\n";

// The usage text repeats these defaults in words, so a change here needs the same change there.
struct Options {
    std::vector<int> jitters = {0, 20, 50};
    int delayMs = 50;
    int calls = 5;
    int seconds = 12;
    bool reorder = false;
};

// Takes the list whole or not at all: one item that is not a whole number from 0 to 1000 rejects
// it. "0,20,50" gives three values, and a comma at the very end adds no further item, because
// getline finds nothing after it.
std::optional<std::vector<int>> numberList(const std::string& text) {
    std::vector<int> values;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const auto value = nembra::bench::wholeNumber(item, 0, 1000);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    // A text with no items, such as that of a missing argument, never enters the loop and is
    // refused here.
    if (values.empty()) {
        return std::nullopt;
    }
    return values;
}

// The options, or none with the exit status in `status`.
std::optional<Options> parseOptions(int argc, char** argv, int& status) {
    // Starts from the defaults, and an option given twice keeps its last value.
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            status = 0;
            return std::nullopt;
        }
        if (name == "--reorder") {
            options.reorder = true;
            continue;
        }
        if (name != "--jitter" && name != "--delay" && name != "--calls" && name != "--seconds") {
            std::fprintf(stderr, "jitter-bench: unknown option %s\n%s", name.c_str(), kUsage);
            status = 2;
            return std::nullopt;
        }
        // The increment consumes the value, so the loop goes on with the argument after it. With
        // no argument left, an empty text goes through the same checks as a given one.
        const std::string value = index + 1 < argc ? argv[++index] : "";
        bool good = false;
        if (name == "--jitter") {
            const auto list = numberList(value);
            good = list.has_value();
            // A refused list leaves the earlier one in place, but nobody uses it, as the check
            // below returns first.
            options.jitters = list.value_or(options.jitters);
        } else {
            // The delay may be 1 to 1000 ms, the calls and the seconds 1 to 3600. Zero is refused
            // for these three, while a jitter of 0 is accepted.
            const auto number =
                nembra::bench::wholeNumber(value, 1, name == "--delay" ? 1000 : 3600);
            // The nested conditional picks the field itself, so one assignment serves three
            // options. The 0 stored for a refused number goes no further than the return below.
            good = number.has_value();
            (name == "--delay"   ? options.delayMs
             : name == "--calls" ? options.calls
                                 : options.seconds) = number.value_or(0);
        }
        if (!good) {
            std::fprintf(stderr, "jitter-bench: bad or missing value for %s\n%s", name.c_str(),
                         kUsage);
            status = 2;
            return std::nullopt;
        }
    }
    // Compared only after all options are read, so their order does not matter. A packet's delay
    // varies between delay minus jitter and delay plus jitter, and the lower end must not fall
    // below zero: 50 ms with a jitter of 80 would give -30. The default jitters are checked as
    // well, so a delay of 20 alone fails against the default jitter of 50.
    for (const int jitter : options.jitters) {
        if (jitter > options.delayMs) {
            std::fprintf(stderr, "jitter-bench: a jitter of %d ms exceeds the delay of %d ms\n",
                         jitter, options.delayMs);
            status = 2;
            return std::nullopt;
        }
    }
    return options;
}

// The link of one jitter, from start to stop.
class JitterLink {
public:
    // Has the helper build the link, then opens the two namespaces it reports. If the helper
    // fails, the namespace pointers stay null and up() is false, which is how a caller learns of
    // it.
    JitterLink(std::string runDir, int delayMs, int jitterMs, bool reorder)
        : runDir_(std::move(runDir)) {
        // With a delay of 50 and a jitter of 20 the helper gets: start 'DIR' 50 20, and a last
        // word, reorder, if packets may overtake.
        if (!run("start '" + runDir_ + "' " + std::to_string(delayMs) + " " +
                 std::to_string(jitterMs) + (reorder ? " reorder" : ""))) {
            std::cerr << "The link did not start; see " << runDir_ << ".helper.log\n";
            return;
        }
        // run() returns only when the helper has ended, so the file is read after its work is
        // done.
        auto values = nembra::bench::keyValueFile(runDir_ + "/link.env");
        near_ = std::make_unique<NetworkNamespace>(values["NEAR_NETNS"]);
        far_ = std::make_unique<NetworkNamespace>(values["FAR_NETNS"]);
        nearAddress_ = values["NEAR_ADDRESS"];
        farAddress_ = values["FAR_ADDRESS"];
    }
    // The descriptors are closed before the helper takes the link down, because an open descriptor
    // keeps a namespace alive in the kernel even after its name is removed. The stop also runs
    // after a failed start, to clear what that start had already made.
    ~JitterLink() {
        near_.reset();
        far_.reset();
        run("stop '" + runDir_ + "'");
    }
    JitterLink(const JitterLink&) = delete;
    JitterLink& operator=(const JitterLink&) = delete;

    // Must be true before nearHost() or farHost() is called, as they dereference the pointers
    // without a check.
    bool up() const { return near_ && near_->valid() && far_ && far_->valid(); }
    const NetworkNamespace& nearHost() const { return *near_; }
    const NetworkNamespace& farHost() const { return *far_; }
    const std::string& nearAddress() const { return nearAddress_; }
    const std::string& farAddress() const { return farAddress_; }

private:
    // Waits for the helper and takes exit status 0 as success. Its output is appended to a log
    // beside the run directory, so start and stop share one log. The paths stand in single quotes
    // for the shell and so must not contain one themselves.
    bool run(const std::string& arguments) const {
        const std::string command = std::string("'") + JITTER_LINK + "' " + arguments + " >>'" +
                                    runDir_ + ".helper.log' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string runDir_;
    std::unique_ptr<NetworkNamespace> near_;
    std::unique_ptr<NetworkNamespace> far_;
    std::string nearAddress_;
    std::string farAddress_;
};

// What one phone received in its calls, from the last media event of each.
struct Reception {
    long received = 0;
    long concealed = 0;
    long late = 0;

    // Searches from the newest event back to the first that has packet counts and adds only that
    // one, so a call enters the sums once however many events it reported. A call without such an
    // event adds nothing.
    void add(SipPhoneProcess& phone) {
        const auto media = phone.events("media");
        for (auto event = media.rbegin(); event != media.rend(); ++event) {
            if (event->contains("packets_received")) {
                received += event->value("packets_received").toInt();
                concealed += event->value("packets_lost").toInt();
                late += event->value("packets_discarded").toInt();
                return;
            }
        }
    }
};

// The time lists can be shorter than the number of calls: a failed call adds to failedCalls alone,
// and a time that was not measured is left out.
struct JitterFigures {
    std::vector<int> firstAudio;
    std::vector<int> confirmedToAudio;
    Reception atCaller;    // what came across the link from the far phone
    Reception atAnswerer;  // what reached the far phone
    int failedCalls = 0;
};

// Reads the digits after the last colon and stops at the first other character, so a URL ending in
// ":5443/ws" gives 5443.
int portOf(const std::string& url) {
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

// One call from alice (near) to bob (far), hung up by alice after `seconds`.
void placeCall(const Server& server, const JitterLink& link, const std::string& folder,
               const std::string& tag, int seconds, JitterFigures& figures) {
    // An optional, so that bob can be started inside the block below and still live to the end of
    // the function.
    std::optional<SipPhoneProcess> bob;
    {
        // A child process inherits the namespace of the thread that starts it, so bob belongs to
        // the far host for good. When the block ends the thread returns to the near host, where
        // alice has to start.
        const InNamespace onFarHost(link.farHost());
        bob.emplace("bob" + tag, folder,
                    phoneArguments(server, kBob, folder,
                                   {"--answer", "--media-address", link.farAddress()}));
    }
    // Alice must not dial before this, or the server would have no contact to send the call to.
    if (!bob->waitForEvent("registered")) {
        std::cerr << "bob did not register:\n" << bob->lastLines(20);
        ++figures.failedCalls;
        return;
    }
    SipPhoneProcess alice("alice" + tag, folder,
                          phoneArguments(server, kAlice, folder,
                                         {"--media-address", link.nearAddress(), "--call", "bob",
                                          "--call-after", std::to_string(kCallAfterMs / 1000.0),
                                          "--hangup-after", std::to_string(seconds)}));
    // The time allowed is the length of the call plus 30 s for start-up, registration, dialling
    // and hang-up: 42 s for a call of 12 s.
    const auto aliceExit = alice.waitForExit((seconds + 30) * 1000);
    // Bob ends on his own after alice hangs up. His exit status is not looked at; alice's alone
    // decides whether the call failed.
    bob->waitForExit(10'000);
    if (aliceExit != 0) {
        std::cerr << "the call failed:\n" << alice.lastLines(20) << bob->lastLines(20);
        ++figures.failedCalls;
        return;
    }
    const CallFigures times = nembra::bench::callFigures(alice, kCallAfterMs);
    // A call that succeeded but lacks one of these times is missing from that median, without
    // counting as failed.
    if (times.firstAudioMs) {
        figures.firstAudio.push_back(*times.firstAudioMs);
    }
    if (times.confirmedToAudioMs) {
        figures.confirmedToAudio.push_back(*times.confirmedToAudioMs);
    }
    figures.atCaller.add(alice);
    figures.atAnswerer.add(*bob);
}

// The calls of one jitter, with Kamailio and the caller on the near host; the far phone reaches
// Kamailio's loopback port through two relays, across the link like its media.
std::optional<JitterFigures> measure(const Options& options, int jitterMs,
                                     const std::string& runDir) {
    // The link is declared first and so destroyed last: the relays, which hold pointers to its
    // namespaces, the server and the namespace guard are all gone before the link is stopped.
    const JitterLink link(runDir + "/link", options.delayMs, jitterMs, options.reorder);
    if (!link.up()) {
        return std::nullopt;
    }
    // From here to the end of the function this thread is on the near host, so Kamailio and alice
    // start there without further steps.
    const InNamespace onNearHost(link.nearHost());
    if (!onNearHost.entered()) {
        std::cerr << "Could not enter the near host's namespace\n";
        return std::nullopt;
    }
    const nembra::bench::RunningServer kamailio(runDir + "/kamailio");
    if (!kamailio.server()) {
        return std::nullopt;
    }
    const int port = portOf(kamailio.server()->wssUrl);
    // The far phone connects to its own loopback; this relay carries the connection over the link
    // to the near address, where the second one passes it on to Kamailio's loopback port. Since
    // every step uses the same port, the server's URL works unchanged on both hosts.
    const auto intoLink = TcpRelay::start({&link.farHost(), "127.0.0.1", port},
                                          {&link.farHost(), link.nearAddress(), port});
    // Can start second, because the first relay connects onwards only once a phone has connected
    // to it.
    const auto outOfLink = TcpRelay::start({&link.nearHost(), link.nearAddress(), port},
                                           {&link.nearHost(), "127.0.0.1", port});
    if (!intoLink || !outOfLink) {
        std::cerr << "Could not relay the far host's signalling to port " << port << "\n";
        return std::nullopt;
    }
    const std::string folder = runDir + "/phones";
    std::system(("mkdir -p '" + folder + "'").c_str());
    JitterFigures figures;
    for (int index = 0; index < options.calls; ++index) {
        // The tag keeps the names of the phones apart: the third call at 20 ms has the tag 20-2,
        // giving alice20-2 and bob20-2. A failed call is counted and the next one still takes
        // place.
        placeCall(*kamailio.server(), link, folder,
                  std::to_string(jitterMs) + "-" + std::to_string(index), options.seconds, figures);
    }
    return figures;
}

void printReception(const char* what, const Reception& reception) {
    // Counts 20 ms of audio for each packet, so 3000 packets make one minute. With 1500 packets
    // received and 10 concealed, the rate is 10 / 0.5 = 20 per minute.
    const double minutes = static_cast<double>(reception.received) * 0.020 / 60.0;
    // Without packets there is no time to divide by.
    if (minutes <= 0) {
        std::printf("  %-22s nothing received\n", what);
        return;
    }
    std::printf("  %-22s %ld packets (%.1f min): %.1f concealed/min, %.1f late/min\n", what,
                reception.received, minutes, static_cast<double>(reception.concealed) / minutes,
                static_cast<double>(reception.late) / minutes);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Options> options = parseOptions(argc, argv, status);
    if (!options) {
        return status;
    }
    const std::string runDir = JITTER_BENCH_RUN_DIR;
    std::system(("mkdir -p '" + runDir + "'").c_str());
    // Sorted by jitter, so the report ascends whatever the order on the command line. A jitter
    // given twice is measured twice and keeps the later figures.
    std::map<int, JitterFigures> results;
    for (const int jitter : options->jitters) {
        const auto figures = measure(*options, jitter, runDir);
        // A link, server or relay that does not start ends the whole run, and figures already
        // measured are not printed.
        if (!figures) {
            return 1;
        }
        results[jitter] = *figures;
    }
    std::printf(
        "calls over a link of %d ms each way plus or minus the jitter (wirefilter, packets %s), "
        "%d calls of %d s per jitter\n",
        options->delayMs, options->reorder ? "reordered" : "in order", options->calls,
        options->seconds);
    for (const auto& [jitter, figures] : results) {
        // The joined string is a temporary that lives until the end of this statement, so its
        // c_str() is valid while printf reads it.
        std::printf("jitter %d ms%s\n", jitter,
                    figures.failedCalls > 0
                        ? (" (" + std::to_string(figures.failedCalls) + " calls failed)").c_str()
                        : "");
        std::printf("  %-22s %s\n", "dial to first audio:", median(figures.firstAudio).c_str());
        std::printf("  %-22s %s\n",
                    "confirmed to audio:", median(figures.confirmedToAudio).c_str());
        printReception("far to near:", figures.atCaller);
        printReception("near to far:", figures.atAnswerer);
    }
    std::printf(
        "  (concealed: packets the jitter buffer gave up on, which the decoder conceals; late:\n"
        "   packets that arrived after that and were dropped)\n");
    return 0;
}
