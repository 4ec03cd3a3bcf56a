/*
 * Checks parse and write as a pair: parse splits a text into typed lines, grouped into a session
 * part and one section for each m= line, and write turns them back into text. Since values are
 * kept as written, a well-formed CRLF text comes back unchanged, while LF line ends, blank lines
 * and a missing last line end are evened out. Malformed text gives an error with a line number
 * instead of a description.
 */
#include "ortane/sdp/sdp_text.h"

#include <gtest/gtest.h>

#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane::sdp {
namespace {

using testing::sdpFixture;
using testing::withLfLineEnds;

// The views do not own their text, so the description has to outlive the result.
std::vector<std::string_view> mediaTypes(const Description& description) {
    std::vector<std::string_view> types;
    for (const MediaSection& section : description.media) {
        types.push_back(section.type());
    }
    return types;
}

struct FixtureCase {
    const char* name;
    std::vector<std::string_view> media_types;
};

class SdpRoundTripTest : public ::testing::TestWithParam<FixtureCase> {};

// Every line survives in its order, unknown attributes included, so writing gives the bytes back.
TEST_P(SdpRoundTripTest, WritesTheParsedTextBackByteForByte) {
    const std::string text = sdpFixture(GetParam().name);
    // Empty text parses and is written back as empty text, so the byte comparison alone would not
    // notice a fixture that came out empty.
    ASSERT_FALSE(text.empty());
    ParseResult parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(mediaTypes(parsed.value()), GetParam().media_types);
    EXPECT_EQ(write(parsed.value()), text);
}

TEST_P(SdpRoundTripTest, ReadsLfLineEndsAndWritesCrlf) {
    const std::string text = sdpFixture(GetParam().name);
    ParseResult parsed = parse(withLfLineEnds(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    // The CR is no part of a line's value, so both line ends parse alike and the CRLF fixture
    // itself is the expected text.
    EXPECT_EQ(write(parsed.value()), text);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SdpRoundTripTest,
                         ::testing::Values(FixtureCase{"webrtcbin_offer.sdp", {"audio"}},
                                           FixtureCase{"browser_offer.sdp",
                                                       {"audio", "video", "application"}}));

TEST(SdpTextTest, SplitsSessionPartFromMediaSectionsAtEachMediaLine) {
    ParseResult parsed = parse(
        "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=x-session\r\n"
        "m=audio 9 RTP/AVP 0\r\na=x-first\r\nm=video 9 RTP/AVP 96\r\na=x-second\r\n");
    ASSERT_TRUE(parsed.ok());
    const Description& description = parsed.value();
    // An m= line ends the part before it and is itself the first line of its section, so the
    // session stops at its fifth line, a=x-session.
    EXPECT_EQ(description.session.lines().size(), 5u);
    EXPECT_EQ(description.session.lines().back(), (Line{'a', "x-session"}));
    ASSERT_EQ(description.media.size(), 2u);
    EXPECT_EQ(description.media[0].lines(),
              (std::vector<Line>{{'m', "audio 9 RTP/AVP 0"}, {'a', "x-first"}}));
    EXPECT_EQ(description.media[1].lines(),
              (std::vector<Line>{{'m', "video 9 RTP/AVP 96"}, {'a', "x-second"}}));
}

TEST(SdpTextTest, SkipsBlankLinesAndTakesALastLineWithoutLineEnd) {
    ParseResult parsed = parse("v=0\r\n\r\n  \ns=-\r\nm=audio 9 RTP/AVP 0\r\na=sendrecv");
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(write(parsed.value()), "v=0\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\na=sendrecv\r\n");
}

TEST(SdpTextTest, EmptyTextIsAnEmptyDescription) {
    // The demand for a leading v= line applies only once there is a line that is not blank.
    for (std::string_view text : {"", "\r\n", " \n\n"}) {
        ParseResult parsed = parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_TRUE(parsed.value().media.empty());
        EXPECT_TRUE(parsed.value().session.lines().empty());
        EXPECT_EQ(write(parsed.value()), "");
    }
}

TEST(SdpTextTest, KeepsValuesExactlyAsWritten) {
    const std::string text = "v=0\r\ns= a  name \r\nm=audio  9  RTP/AVP 0 \r\na=fmtp:101 0-15\r\n";
    ParseResult parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(write(parsed.value()), text);
}

struct MalformedCase {
    std::string text;
    // Counted from 1, blank lines included.
    std::size_t line;
    std::string_view message_part;

    // gtest finds this by argument-dependent lookup and prints the SDP text of a failing case;
    // otherwise it would show the bytes of the struct.
    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.text; }
};

class SdpMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SdpMalformedTest, GivesTheLineAndTheFault) {
    const MalformedCase& c = GetParam();
    ParseResult parsed = parse(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().line, c.line);
    EXPECT_NE(parsed.error().message.find(c.message_part), std::string::npos)
        << parsed.error().message;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(parsed.error().toString().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SdpMalformedTest,
    ::testing::Values(MalformedCase{"hello world", 1, "<letter>=<value>"},
                      MalformedCase{"s=-\r\nv=0\r\n", 1, "v= line"},
                      MalformedCase{"\r\na=sendrecv\r\nv=0\r\n", 2, "v= line"},
                      MalformedCase{"v=0\r\nA=upper\r\n", 2, "<letter>=<value>"},
                      MalformedCase{"v=0\r\n=value\r\n", 2, "<letter>=<value>"},
                      MalformedCase{"v=0\r\na\r\n", 2, "<letter>=<value>"},
                      MalformedCase{"v=0\r\nab=c\r\n", 2, "<letter>=<value>"},
                      MalformedCase{"v=0\r\na=x\ry\r\n", 2, "carriage return"},
                      MalformedCase{std::string("v=0\r\na=x\0y\r\n", 12), 2, "NUL"},
                      MalformedCase{"v=0\r\nm=audio\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio 9\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio port RTP/AVP 0\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio 65536 RTP/AVP 0\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio -1 RTP/AVP 0\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio 9/ RTP/AVP 0\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio 9/x RTP/AVP 0\r\n", 2, "m= line"},
                      MalformedCase{"v=0\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4\r\n", 3, "c= line"},
                      MalformedCase{"v=0\r\nc=IN IP4 192.0.2.1 extra\r\n", 2, "c= line"}));

}  // namespace
}  // namespace ortane::sdp
