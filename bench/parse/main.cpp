// sip-bench [SECONDS] [CORPUS_DIR]: message parsing throughput of the SIP stack and of libosip2
// over the same corpus of realistic messages, each measured for SECONDS (default 2). Prints the
// ratio of the two rates last.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/parse/osip_parser.h"
#include "bench/parse/throughput.h"
#include "ortane/parser.h"
#include "tools/offline_ua/offline_ua_context.h"

namespace {

namespace fs = std::filesystem;
using nembra::bench::Throughput;

std::vector<std::string> loadCorpus(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> corpus;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

void print(const char* name, const Throughput& rate) {
    std::printf("%-7s %12.0f messages/s %10.2f MB/s\n", name, rate.messages_per_second,
                rate.megabytes_per_second);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::stod(argv[1]) : 2.0;
    fs::path corpus_dir = argc > 2 ? fs::path(argv[2]) : fs::path(SIP_BENCH_CORPUS);
    std::vector<std::string> corpus = loadCorpus(corpus_dir);
    if (corpus.empty()) {
        std::fprintf(stderr, "no messages in %s\n", corpus_dir.c_str());
        return 1;
    }

    ortane::tools::OfflineUaContext ua;
    nembra::bench::OsipParser osip;
    for (const std::string& message : corpus) {
        if (!ortane::parseMessage(message, ua) || !osip.parse(message)) {
            std::fprintf(stderr, "a parser refuses a corpus message:\n%s\n", message.c_str());
            return 1;
        }
    }
    std::printf("corpus: %zu messages from %s\n", corpus.size(), corpus_dir.c_str());

    Throughput ortane_rate = nembra::bench::measure(
        corpus, [&](std::string_view message) { ortane::parseMessage(message, ua); }, seconds);
    print("ortane", ortane_rate);
    Throughput osip_rate = nembra::bench::measure(
        corpus, [&](std::string_view message) { osip.parse(message); }, seconds);
    print("osip2", osip_rate);
    std::printf("ratio ortane/osip2 = %.2f\n",
                ortane_rate.messages_per_second / osip_rate.messages_per_second);
    return 0;
}
