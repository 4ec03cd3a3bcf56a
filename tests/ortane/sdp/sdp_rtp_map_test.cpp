/*
 * Drives parseRtpMap through a table of rtpmap values, in which a malformed one must give nullopt
 * and not a half-filled RtpMap. Two further tests check the result's own methods: maps, which
 * recognises a codec, and toString, which must undo the parse.
 */
#include <gtest/gtest.h>

#include "ortane/sdp/rtp_map.h"

namespace ortane::sdp {
namespace {

struct RtpMapCase {
    const char* name;
    const char* value;
    std::optional<RtpMap> expected;
};

class SdpParseRtpMapTest : public ::testing::TestWithParam<RtpMapCase> {};

TEST_P(SdpParseRtpMapTest, ReadsWellFormedValuesOnly) {
    EXPECT_EQ(parseRtpMap(GetParam().value), GetParam().expected);
}

// Blanks around and between the two words are dropped, but the name keeps its letter case. 127 is
// the highest payload type taken, and the clock rate needs digits and a value above 0. A slash
// with nothing behind it fails the whole value instead of counting as no parameters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpParseRtpMapTest,
    ::testing::Values(
        RtpMapCase{"WithChannels", "111 opus/48000/2", RtpMap{111, "opus", 48000, "2"}},
        RtpMapCase{"WithoutParameters", "0 PCMU/8000", RtpMap{0, "PCMU", 8000, std::nullopt}},
        RtpMapCase{"AmidBlanks", " 127  Telephone-Event/48000 ",
                   RtpMap{127, "Telephone-Event", 48000, std::nullopt}},
        RtpMapCase{"PayloadTypeAbove127", "128 opus/48000", std::nullopt},
        RtpMapCase{"NegativePayloadType", "-1 opus/48000", std::nullopt},
        RtpMapCase{"PayloadTypeNotDigits", "x1 opus/48000", std::nullopt},
        RtpMapCase{"NoEncodingName", "96 /90000", std::nullopt},
        RtpMapCase{"NoClockRate", "96 VP8", std::nullopt},
        RtpMapCase{"EmptyClockRate", "96 VP8/", std::nullopt},
        RtpMapCase{"ZeroClockRate", "96 VP8/0", std::nullopt},
        RtpMapCase{"ClockRateNotDigits", "96 VP8/9x", std::nullopt},
        RtpMapCase{"EmptyParameters", "96 opus/48000/", std::nullopt},
        RtpMapCase{"TrailingWord", "96 VP8/90000 extra", std::nullopt},
        RtpMapCase{"PayloadTypeOnly", "96", std::nullopt}, RtpMapCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(SdpRtpMapTest, MatchesEncodingNamesWithoutRegardToCase) {
    const RtpMap opus{111, "OPUS", 48000, "2"};
    EXPECT_TRUE(opus.maps("opus", 48000));
    EXPECT_TRUE(opus.maps("Opus", 48000));
    // The clock rate must agree too, and a prefix of the name is not enough.
    EXPECT_FALSE(opus.maps("opus", 16000));
    EXPECT_FALSE(opus.maps("opu", 48000));
}

TEST(SdpRtpMapTest, WritesTheAttributeValueBack) {
    // One value has parameters and one has none, so toString may write the second slash only when
    // something follows it.
    for (const char* value : {"111 opus/48000/2", "101 telephone-event/48000"}) {
        const auto rtpmap = parseRtpMap(value);
        ASSERT_TRUE(rtpmap) << value;
        EXPECT_EQ(rtpmap->toString(), value);
    }
}

}  // namespace
}  // namespace ortane::sdp
