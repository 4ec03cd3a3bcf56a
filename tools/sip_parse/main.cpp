// sip-parse FILE...: parses each file as one raw SIP message and prints one line per file, or with
// --json one JSON object per file. Exits 0 whenever it could read every file.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/offline_ua/offline_ua_context.h"
#include "tools/sip_parse/message_report.h"

namespace {

constexpr std::string_view kUsage = "usage: sip-parse [--json] FILE...\n";

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            files.emplace_back(argument);
        }
    }
    if (files.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    ortane::tools::OfflineUaContext ua;
    int exit_code = 0;
    for (const std::string& file : files) {
        std::optional<std::string> raw = readFile(file);
        if (!raw) {
            std::cerr << file << ": cannot be read\n";
            exit_code = 1;
            continue;
        }
        ortane::tools::MessageReport report = ortane::tools::parseRawMessage(*raw, ua);
        std::cout << (json ? jsonReport(file, report) : summaryLine(file, report)) << '\n';
    }
    return exit_code;
}
