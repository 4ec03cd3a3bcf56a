#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortane/grammar_parser.h"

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

// The memo only saves work: with and without it a rule must match as far and record the same.
inline void expectSameWithAndWithoutMemo(std::string_view text, std::string_view rule) {
    GrammarParser with_memo;
    GrammarParser without_memo({.memo = false});
    GrammarValue memo_value = with_memo.parse(text, rule).detached();
    GrammarValue plain_value = without_memo.parse(text, rule).detached();
    EXPECT_EQ(with_memo.success(), without_memo.success());
    EXPECT_EQ(with_memo.cursor(), without_memo.cursor());
    EXPECT_EQ(with_memo.data(), without_memo.data());
    // Records compare by identity; their contents are compared through data() above.
    if (!memo_value.asParsedData()) {
        EXPECT_EQ(memo_value, plain_value);
    }
}

}  // namespace ortane::testing
