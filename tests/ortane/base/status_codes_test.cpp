/*
 * Checks the text tests for status 100 and for the 1xx and 2xx classes.
 */
#include "ortane/base/status_codes.h"

#include <gtest/gtest.h>

namespace ortane {
namespace {

// The whole text has to be three digits: "1800" and " 200" match nothing, although each contains a
// valid code. "100" satisfies both the exact test and the class test.
TEST(StatusCodeTest, PatternTests) {
    const struct {
        std::string_view text;
        bool is100, is1xx, is2xx;
    } cases[] = {
        {"100", true, true, false},    {"101", false, true, false},  {"180", false, true, false},
        {"1800", false, false, false}, {"200", false, false, true},  {"299", false, false, true},
        {"20", false, false, false},   {"2x0", false, false, false}, {" 200", false, false, false},
        {"300", false, false, false},  {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test100(c.text), c.is100) << c.text;
        EXPECT_EQ(test1XX(c.text), c.is1xx) << c.text;
        EXPECT_EQ(test2XX(c.text), c.is2xx) << c.text;
    }
}

}  // namespace
}  // namespace ortane
