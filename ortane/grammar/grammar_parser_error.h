#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ortane {

// The parser's report of a failed parse: where it failed and what it expected there.
struct GrammarParserError {
    static constexpr int kExpected = 1;    // "Expected ... but found ..."
    static constexpr int kUnexpected = 4;  // "Unexpected ..."

    std::string message;
    int position = 0;  // byte position of the failure
    int start = 0;     // where the reported element started; equals position here
    int type = kExpected;

    bool operator==(const GrammarParserError&) const = default;
    // Every error hashes alike.
    std::size_t hashCode() const { return 0; }
};

}  // namespace ortane

template <>
struct std::hash<ortane::GrammarParserError> {
    std::size_t operator()(const ortane::GrammarParserError& error) const noexcept {
        return error.hashCode();
    }
};
