/*
 * Checks two functions on SDP text. rejectVideoMedia parses the text and returns it with its video
 * sections refused, or gives an error when the text does not parse; nativeDescriptionVideo scans
 * the raw text for a video section with a port other than 0. The helpers rejected and parsed turn
 * an error into a test failure and an empty result.
 */
#include "ortane/session/audio_only_sdp.h"

#include <gtest/gtest.h>

#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane {
namespace {

using testing::sdpFixture;
using testing::withLfLineEnds;

std::string rejected(std::string_view sdp) {
    sdp::EditResult result = rejectVideoMedia(sdp);
    EXPECT_TRUE(result.ok()) << result.error().toString();
    return result.ok() ? result.value() : std::string();
}

sdp::Description parsed(std::string_view text) {
    sdp::ParseResult result = sdp::parse(text);
    EXPECT_TRUE(result.ok()) << result.error().toString();
    return result.ok() ? std::move(result.value()) : sdp::Description{};
}

constexpr std::string_view kBundledAudioAndVideo =
    "v=0\r\n"
    "o=- 1 1 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "a=mid:0\r\n"
    "a=sendrecv\r\n"
    "a=candidate:1 1 UDP 2015363327 192.0.2.1 40000 typ host\r\n"
    "a=end-of-candidates\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=bundle-only\r\n"
    "a=sendrecv\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=candidate:1 1 UDP 2015363327 192.0.2.1 40002 typ host\r\n"
    "a=end-of-candidates\r\n";

// The m= line stays, with port 0, since offer and answer pair sections by their position.
// a=bundle-only has to go, because beside port 0 it would mean that the section is carried in the
// bundle and not refused. Its mid leaves the group, and sendrecv becomes inactive in place.
TEST(AudioOnlySdpTest, VideoSectionGoesOutRejectedAndLeavesTheBundle) {
    EXPECT_TRUE(nativeDescriptionVideo(kBundledAudioAndVideo));
    EXPECT_EQ(rejected(kBundledAudioAndVideo),
              "v=0\r\n"
              "o=- 1 1 IN IP4 0.0.0.0\r\n"
              "s=-\r\n"
              "t=0 0\r\n"
              "a=group:BUNDLE 0\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
              "a=mid:0\r\n"
              "a=sendrecv\r\n"
              "a=candidate:1 1 UDP 2015363327 192.0.2.1 40000 typ host\r\n"
              "a=end-of-candidates\r\n"
              "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
              "c=IN IP4 0.0.0.0\r\n"
              "a=mid:1\r\n"
              "a=inactive\r\n"
              "a=rtpmap:96 VP8/90000\r\n");
}

// The browser's audio and data sections are untouched; only its video section changes.
TEST(AudioOnlySdpTest, BrowserOfferKeepsAudioAndDataLineForLine) {
    const sdp::Description before = parsed(sdpFixture("browser_offer.sdp"));
    const sdp::Description after = parsed(rejected(sdpFixture("browser_offer.sdp")));
    ASSERT_EQ(after.media.size(), 3u);
    EXPECT_EQ(after.session.groups(), (std::vector<sdp::Group>{{"BUNDLE", {"0", "2"}}}));
    EXPECT_EQ(after.media[0].lines(), before.media[0].lines());
    EXPECT_EQ(after.media[2].lines(), before.media[2].lines());

    const sdp::MediaSection& video = after.media[1];
    EXPECT_EQ(video.port(), 0);
    EXPECT_EQ(video.direction(), sdp::MediaDirection::inactive);
    EXPECT_TRUE(video.candidates().empty());
    EXPECT_FALSE(video.endOfCandidates());
    EXPECT_EQ(video.mid(), "1");
    EXPECT_EQ(video.attribute("x-google-flag"), "conference");
    // The 3 lines are two candidates and a=end-of-candidates; another difference means that
    // something else was dropped or added.
    EXPECT_EQ(video.lines().size(), before.media[1].lines().size() - 3);
}

struct GroupCase {
    const char* name;
    std::string groups;
    std::string expected_groups;
};

class AudioOnlyGroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(AudioOnlyGroupTest, OnlyBundleGroupsLoseVideoMids) {
    const std::string head = "v=0\r\ns=-\r\nt=0 0\r\n";
    // The video sections are inactive and have no candidates from the start, so only the ports and
    // the groups can change.
    const std::string media =
        "m=audio 9 RTP/AVP 0\r\na=mid:a\r\nm=video 9 RTP/AVP 96\r\na=mid:v1\r\na=inactive\r\n"
        "m=video 9 RTP/AVP 96\r\na=mid:v2\r\na=inactive\r\n";
    const std::string rejected_media =
        "m=audio 9 RTP/AVP 0\r\na=mid:a\r\nm=video 0 RTP/AVP 96\r\na=mid:v1\r\na=inactive\r\n"
        "m=video 0 RTP/AVP 96\r\na=mid:v2\r\na=inactive\r\n";
    EXPECT_EQ(rejected(head + GetParam().groups + media),
              head + GetParam().expected_groups + rejected_media);
}

// A BUNDLE that loses all its mids disappears, as v1 v2 does. An LS group keeps v1 even though
// that section is refused, and the semantics is compared exactly, so bundle in lower case is left
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioOnlyGroupTest,
    ::testing::Values(GroupCase{"VideoOnlyBundleRemoved", "a=group:BUNDLE v1 v2\r\n", ""},
                      GroupCase{"OtherSemanticsKept", "a=group:LS a v1\r\na=group:BUNDLE a v2\r\n",
                                "a=group:LS a v1\r\na=group:BUNDLE a\r\n"},
                      GroupCase{"LowerCaseBundleIsAnotherSemantics", "a=group:bundle a v1\r\n",
                                "a=group:bundle a v1\r\n"},
                      GroupCase{"NoGroup", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(AudioOnlySdpTest, TextWithoutVideoComesBackByteForByte) {
    // write would end the lines with CRLF, so equality with an LF text shows that text without
    // video is handed back and not written anew.
    const std::string lf_offer = withLfLineEnds(sdpFixture("webrtcbin_offer.sdp"));
    EXPECT_FALSE(nativeDescriptionVideo(lf_offer));
    EXPECT_EQ(rejected(lf_offer), lf_offer);
}

TEST(AudioOnlySdpTest, VideoSectionWithPortZeroIsNoNativeVideoButStillRewritten) {
    // Port 0 means refused already, yet sendrecv and the candidate still go. A false from
    // nativeDescriptionVideo is therefore no sign that rejectVideoMedia leaves the text alone.
    const std::string offer =
        "v=0\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\na=sendrecv\r\n"
        "a=candidate:1 1 UDP 1 192.0.2.1 9 typ host\r\n";
    EXPECT_FALSE(nativeDescriptionVideo(offer));
    EXPECT_EQ(rejected(offer),
              "v=0\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\na=inactive\r\n");
}

TEST(AudioOnlySdpTest, TextThatDoesNotParseIsAnError) {
    const sdp::EditResult result = rejectVideoMedia("v=0\r\nm=video\r\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().line, 2u);
}

TEST(AudioOnlySdpTest, NativeVideoLooksAtTheStartOfEveryLine) {
    struct Case {
        std::string_view sdp;
        bool video;
    };
    // A line starts at the beginning of the text or after a CR or LF, so even a lone CR is enough,
    // which parse refuses. Then m=video, one blank and a port other than 0 must follow: with two
    // blanks nothing is found, while m=video 9 needs no further fields.
    for (const Case& c : {Case{"m=video 9 RTP/AVP 96", true}, Case{"v=0\nm=video 1 X 9", true},
                          Case{"v=0\rm=video 50000 X 9", true}, Case{"v=0\r\nm=video 0 X 9", false},
                          Case{"v=0\r\nm=video  9 X 9", false}, Case{"v=0\r\nm=video 9", true},
                          Case{"v=0\r\nxm=video 9 X 9", false}, Case{"v=0\r\nm=audio 9 X 9", false},
                          Case{"m=video ", false}, Case{"", false}}) {
        EXPECT_EQ(nativeDescriptionVideo(c.sdp), c.video) << c.sdp;
    }
}

}  // namespace
}  // namespace ortane
