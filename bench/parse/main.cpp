// sip-bench [--only ortane|osip2] [SECONDS] [CORPUS_DIR]: message parsing throughput of the SIP
// stack and of libosip2 over the same corpus of realistic messages, in 20 short trials that take
// turns and last SECONDS (default 4) in all; each parser's best trial counts. Prints the ratio of
// the two rates last. `--only` measures one parser alone, for a profiler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/command_line.h"
#include "bench/parse/osip_parser.h"
#include "bench/parse/throughput.h"
#include "ortane/message/parser.h"
#include "tools/offline_ua/offline_ua_context.h"

namespace {

namespace fs = std::filesystem;
using nembra::bench::ParseFunction;
using nembra::bench::Throughput;

// One corpus file: `text` goes to the parsers byte for byte, and `kind` labels its row in the
// per-message figures.
struct CorpusMessage {
    std::string kind;  // the file's name without its extension
    std::string text;
};

// Takes every entry of the directory, with no filter on name or type, so the directory should hold
// messages and nothing else. A directory that cannot be opened makes the iterator throw.
std::vector<CorpusMessage> loadCorpus(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting gives the same message order on each
    // run.
    std::sort(files.begin(), files.end());
    std::vector<CorpusMessage> corpus;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        corpus.push_back({file.stem().string(), std::string(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>())});
    }
    return corpus;
}

void print(const char* name, const Throughput& rate) {
    std::printf("%-7s %12.0f messages/s %10.2f MB/s\n", name, rate.messages_per_second,
                rate.megabytes_per_second);
}

constexpr const char* kUsage =
    "usage: sip-bench [--only ortane|osip2] [SECONDS] [CORPUS_DIR]\n"
    "Message parsing throughput of the SIP stack and of libosip2 over a corpus of messages, in\n"
    "20 short trials lasting SECONDS (default 4) in all, then each kind of message alone in as\n"
    "long again; --only measures one parser alone.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (nembra::bench::asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string_view only;
    // Dropping the flag and its value moves SECONDS and CORPUS_DIR to places 0 and 1: `--only
    // osip2 2 dir` leaves "2" and "dir". With nothing after it, `--only` stays in the list and is
    // read as SECONDS.
    if (args.size() >= 2 && args[0] == "--only") {
        only = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    // Empty here means an argument that does not read as a positive number, since a missing one
    // becomes 4. Arguments go by position, so CORPUS_DIR needs SECONDS before it.
    const std::optional<double> seconds =
        !args.empty() ? nembra::bench::positiveNumber(args[0]) : 4.0;
    if (!seconds) {
        std::fprintf(stderr, "sip-bench: not a number of seconds: %s\n%s",
                     std::string(args[0]).c_str(), kUsage);
        return 2;
    }
    fs::path corpus_dir = args.size() > 1 ? fs::path(args[1]) : fs::path(SIP_BENCH_CORPUS);
    const std::vector<CorpusMessage> messages = loadCorpus(corpus_dir);
    std::vector<std::string> corpus;
    for (const CorpusMessage& message : messages) {
        corpus.push_back(message.text);
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "no messages in %s\n", corpus_dir.c_str());
        return 1;
    }

    ortane::tools::OfflineUaContext ua;
    nembra::bench::OsipParser osip;
    // The timed loops ignore what a parser returns, so a message that one parser refuses early
    // would still count as parsed and skew the ratio. Both must accept the whole corpus before
    // timing starts.
    for (const std::string& message : corpus) {
        if (!ortane::parseMessage(message, ua) || !osip.parse(message)) {
            std::fprintf(stderr, "a parser refuses a corpus message:\n%s\n", message.c_str());
            return 1;
        }
    }
    std::printf("corpus: %zu messages from %s\n", corpus.size(), corpus_dir.c_str());

    auto parse_ortane = [&](std::string_view message) { ortane::parseMessage(message, ua); };
    auto parse_osip = [&](std::string_view message) { osip.parse(message); };
    if (!only.empty()) {
        if (only != "ortane" && only != "osip2") {
            std::fprintf(stderr, "--only takes ortane or osip2\n");
            return 2;
        }
        // One unbroken run of the full time, without trials. The two lambdas have different types,
        // so each is wrapped in ParseFunction to give the conditional a common one.
        Throughput rate = nembra::bench::measure(
            corpus, only == "ortane" ? ParseFunction(parse_ortane) : ParseFunction(parse_osip),
            *seconds);
        print(only == "ortane" ? "ortane" : "osip2", rate);
        return 0;
    }

    constexpr int kTrials = 20;
    // Rates come back in the order of the parser list, so index 0 is ortane and 1 is osip2. With 4
    // seconds, each of the 40 runs lasts about 4 / 20 / 2 = 0.1 s.
    std::vector<Throughput> best =
        nembra::bench::measureInTurns(corpus, {parse_ortane, parse_osip}, *seconds, kTrials);
    print("ortane", best[0]);
    print("osip2", best[1]);
    std::printf("ratio ortane/osip2 = %.2f\n",
                best[0].messages_per_second / best[1].messages_per_second);
    // Each kind alone, so that a kind that lags is not hidden by one that leads.
    for (const CorpusMessage& message : messages) {
        const std::vector<std::string> one = {message.text};
        // The kinds split SECONDS evenly, so this pass takes about as long as the first: 8
        // messages and 4 seconds give 0.5 s per kind, or 0.0125 s per run.
        const std::vector<Throughput> kind =
            nembra::bench::measureInTurns(one, {parse_ortane, parse_osip},
                                          *seconds / static_cast<double>(messages.size()), kTrials);
        std::printf("  %-28s %10.0f / %10.0f messages/s, ratio %.2f\n", message.kind.c_str(),
                    kind[0].messages_per_second, kind[1].messages_per_second,
                    kind[0].messages_per_second / kind[1].messages_per_second);
    }
    return 0;
}
