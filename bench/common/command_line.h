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

// The exit status when the command line ends the program before it runs: 0 after printing the
// usage it asked for, 2 after refusing more than `most_arguments` arguments; none otherwise.
inline std::optional<int> endsBeforeRunning(int argc, char** argv, const char* program,
                                            const char* usage, int most_arguments) {
    if (asksForHelp(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc - 1 > most_arguments) {
        return refuse(program, std::string("unexpected argument ") + argv[most_arguments + 1],
                      usage);
    }
    return std::nullopt;
}

}  // namespace nembra::bench
