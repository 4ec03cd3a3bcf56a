#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every seed the fuzzers start from runs through the same entry points as a plain test, so a
// seed that once made the parser fail keeps being checked in every build.
TEST(FuzzCorpusReplayTest, EverySeedParsesWithoutFault) {
    int messages = 0;
    for (const char* dir : {FUZZ_MESSAGE_CORPUS, BENCH_MESSAGE_CORPUS}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            ortane::fuzz::parseAsMessage(readFile(entry.path()));
            ++messages;
        }
    }
    EXPECT_GT(messages, 0);
    int headers = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(FUZZ_HEADER_CORPUS)) {
        EXPECT_TRUE(ortane::fuzz::parseAsHeaderValue(readFile(entry.path())))
            << "memo and no memo disagree on " << entry.path();
        ++headers;
    }
    EXPECT_GT(headers, 0);
}

TEST(FuzzCorpusReplayTest, EverySdpSeedReadsAndWritesStably) {
    int descriptions = 0;
    for (const char* dir : {FUZZ_SDP_CORPUS, SDP_FIXTURES}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            EXPECT_TRUE(ortane::fuzz::parseAsSdp(readFile(entry.path())))
                << "the SDP parser and writer disagree on " << entry.path();
            ++descriptions;
        }
    }
    EXPECT_GT(descriptions, 0);
}

}  // namespace
