#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortane/grammar/grammar_parser.h"

namespace ortane::testing {

// Header parameters as comparable name/value pairs, in their order.
using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline Params paramsOf(const OrderedMap<ParamValue>& map) {
    Params params;
    for (const auto& [name, value] : map) {
        params.emplace_back(name, paramText(value));
    }
    return params;
}

inline constexpr std::nullopt_t none = std::nullopt;

// Two parsers that differ only in how they work must match the rule as far, give the same value
// and record the same.
inline void expectSameOutcome(GrammarParser& first, GrammarParser& second, std::string_view text,
                              std::string_view rule) {
    GrammarValue first_value = first.parse(text, rule).detached();
    GrammarValue second_value = second.parse(text, rule).detached();
    EXPECT_EQ(first.success(), second.success());
    EXPECT_EQ(first.cursor(), second.cursor());
    EXPECT_EQ(first.data(), second.data());
    // Records compare by identity; their contents are compared through data() above.
    if (!first_value.asParsedData()) {
        EXPECT_EQ(first_value, second_value);
    }
}

// The memo only saves work: with and without it a rule must match as far and record the same.
inline void expectSameWithAndWithoutMemo(std::string_view text, std::string_view rule) {
    GrammarParser with_memo;
    GrammarParser without_memo({.memo = false});
    expectSameOutcome(with_memo, without_memo, text, rule);
}

}  // namespace ortane::testing
