// sip-params-bench: parse time of messages whose header fields carry very many parameters, for
// 4,000 and for 64,000 parameters in each of the Request-URI, Via, To, Contact and a Contact URI.
// Parsing is linear when the second takes about 16 times as long as the first; prints that ratio.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/common/command_line.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/parser.h"
#include "tools/offline_ua/offline_ua_context.h"

namespace {

std::string manyParams(int count, const char* prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += ';';
        text += prefix;
        text += std::to_string(i);
        text += "=v";
    }
    return text;
}

// One request whose every parameter-carrying field holds `count` parameters.
std::string request(int count) {
    const std::string params = manyParams(count, "p");
    return "OPTIONS sip:bob@example.com" + params +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/WSS host.invalid;branch=z9hG4bK776asdhds" +
           params +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "To: <sip:bob@example.com>" +
           params +
           "\r\n"
           "From: <sip:alice@example.com>;tag=1928301774\r\n"
           "Call-ID: a84b4c76e66710\r\n"
           "CSeq: 63104 OPTIONS\r\n"
           "Contact: <sip:alice@host.invalid" +
           manyParams(count, "u") + ">" + params +
           "\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Seconds to parse the request once, with its Contact, best of a few tries.
double parseSeconds(const std::string& message, ortane::tools::OfflineUaContext& ua) {
    double best = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        auto parsed = ortane::parseMessage(message, ua);
        if (!parsed || !parsed->parseHeader("contact")) {
            std::fprintf(stderr, "the request with many parameters does not parse\n");
            std::exit(1);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (attempt == 0 || took.count() < best) {
            best = took.count();
        }
    }
    return best;
}

constexpr const char* kUsage =
    "usage: sip-params-bench [--help]\n"
    "Times the parse of a request whose Request-URI, Via, To, Contact and Contact URI each carry\n"
    "4,000 and then 64,000 parameters, and prints the ratio of the two times (16 when parsing is\n"
    "linear).\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status =
            nembra::bench::endsBeforeRunning(argc, argv, "sip-params-bench", kUsage, 0)) {
        return *status;
    }
    ortane::tools::OfflineUaContext ua;
    constexpr int kSmall = 4'000;
    constexpr int kLarge = 64'000;
    const std::string small = request(kSmall);
    const std::string large = request(kLarge);
    const double small_seconds = parseSeconds(small, ua);
    const double large_seconds = parseSeconds(large, ua);
    std::printf("%6d parameters per field: %8zu bytes, %8.2f ms\n", kSmall, small.size(),
                small_seconds * 1e3);
    std::printf("%6d parameters per field: %8zu bytes, %8.2f ms\n", kLarge, large.size(),
                large_seconds * 1e3);
    std::printf("ratio %d/%d = %.1f (linear: %d)\n", kLarge, kSmall, large_seconds / small_seconds,
                kLarge / kSmall);
    return 0;
}
