/*
 * Checks the call clock text and the test for a single dial key, using small tables of inputs and
 * expected results.
 */
#include "lib/features/calls/domain/call_session_mapping.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(CallClockLabel, ShowsWholeMinutesAndTwoDigitSeconds) {
    // Minutes run past 59 without an hours field: 3725 seconds is 62 times 60 plus 5, so 62:05.
    const std::pair<qint64, const char*> rows[] = {
        {0, "0:00"}, {59, "0:59"}, {65, "1:05"}, {3725, "62:05"}};
    for (const auto& [seconds, label] : rows) {
        EXPECT_EQ(elapsedLabel(seconds), QString::fromLatin1(label)) << seconds;
    }
}

TEST(DtmfKey, TakesExactlyOneDigitStarOrHash) {
    // The letters are refused, and so is a valid key with a newline or space beside it.
    const std::pair<const char*, bool> rows[] = {
        {"0", true},  {"5", true},   {"9", true},    {"*", true}, {"#", true},  {"A", false},
        {"D", false}, {"55", false}, {"5\n", false}, {"", false}, {" 5", false}};
    for (const auto& [key, valid] : rows) {
        EXPECT_EQ(isDtmfKey(QString::fromLatin1(key)), valid) << key;
    }
}

}  // namespace
}  // namespace nembra
