// What the benchmarks share for reading their command lines: the usage request and whole or
// positive numbers that are refused, not thrown on, when they are not numbers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace nembra::bench {

// True when any argument is --help or -h.
inline bool asksForHelp(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            return true;
        }
    }
    return false;
}

// A whole number from `lowest` to `highest`, or none when the text is anything else.
inline std::optional<int> wholeNumber(std::string_view text, long lowest, long highest) {
    const std::string owned(text);
    char* end = nullptr;
    const long value = std::strtol(owned.c_str(), &end, 10);
    if (owned.empty() || *end != '\0' || value < lowest || value > highest) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A number above zero, or none when the text is anything else.
inline std::optional<double> positiveNumber(std::string_view text) {
    const std::string owned(text);
    char* end = nullptr;
    const double value = std::strtod(owned.c_str(), &end);
    if (owned.empty() || *end != '\0' || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

// Writes "<program>: <problem>" and the usage to standard error; the exit status of a bad call.
inline int refuse(const char* program, const std::string& problem, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
    return 2;
}

}  // namespace nembra::bench
