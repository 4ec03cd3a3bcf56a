/*
 * Reads the message files of three test directories and splits their header sections into name and
 * value pairs, which the scanner tests use as realistic input. Folded lines are not joined, so a
 * continuation line is treated as a line of its own.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ortane/base/message_text.h"
#include "ortane/base/text.h"

namespace ortane::testing {

// Every header line of the test messages on disk, from the torture tests to the benchmark's:
// the lower-cased name as written and the trimmed value.
inline std::vector<std::pair<std::string, std::string>> headerValuesOnDisk() {
    std::vector<std::pair<std::string, std::string>> values;
    for (const char* dir :
         {ORTANE_TEST_FIXTURES "/rfc4475", BENCH_MESSAGE_CORPUS, FUZZ_MESSAGE_CORPUS}) {
        for (const std::filesystem::directory_entry& file :
             std::filesystem::directory_iterator(dir)) {
            // Binary mode keeps each CRLF as it is in the file, which the searches below depend
            // on.
            std::ifstream in(file.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            // Without a blank line find gives npos, and min then takes the whole file as header
            // section.
            const std::string_view head(text.data(), std::min(text.find("\r\n\r\n"), text.size()));
            std::size_t start = 0;
            while (start < head.size()) {
                const std::size_t end = std::min(head.find("\r\n", start), head.size());
                const std::string_view line = head.substr(start, end - start);
                start = end + 2;
                const std::size_t colon = line.find(':');
                if (colon != std::string_view::npos) {
                    // Just the first colon splits: "To: <sip:a@h>" gives "to" and "<sip:a@h>".
                    values.emplace_back(lowerCaseAscii(trimWhiteSpace(line.substr(0, colon))),
                                        std::string(trimWhiteSpace(line.substr(colon + 1))));
                }
            }
        }
    }
    return values;
}

}  // namespace ortane::testing
