/*
 * Checks what is read from a peer's offer and how the offer is rewritten before it goes to WebRTC.
 * Small offers are parsed and passed to readOffer() and videoOffered(), which answer separate
 * questions about the same description. sdpOfferToWebRTC() works from text to text, so its results
 * are compared as whole strings, line ends included.
 */
#include "ortane/session/remote_offer.h"

#include <gtest/gtest.h>

#include "ortane/sdp/sdp_text.h"
#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane {
namespace {

using testing::sdpFixture;
using testing::withLfLineEnds;

// On failure the test is marked failed and an empty description returned, so callers need no check
// of their own.
sdp::Description parsed(std::string_view text) {
    sdp::ParseResult result = sdp::parse(text);
    EXPECT_TRUE(result.ok()) << result.error().toString();
    return result.ok() ? std::move(result.value()) : sdp::Description{};
}

struct OfferCase {
    const char* name;
    std::string media;
    // Braced in the order has_audio, full_audio, has_video, full_video.
    OfferedMedia expected;
    bool video_offered;
};

class ReadOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ReadOfferTest, NotesAudioAndVideoLinesAndWhetherTheyAreFull) {
    const sdp::Description offer = parsed("v=0\r\ns=-\r\nt=0 0\r\n" + GetParam().media);
    const OfferedMedia media = readOffer(offer);
    const OfferedMedia& expected = GetParam().expected;
    EXPECT_EQ(media.has_audio, expected.has_audio);
    EXPECT_EQ(media.full_audio, expected.full_audio);
    EXPECT_EQ(media.has_video, expected.has_video);
    EXPECT_EQ(media.full_video, expected.full_video);
    EXPECT_EQ(videoOffered(offer), GetParam().video_offered);
}

// A line is full when it is sendrecv or names no direction, and one full line is enough: sendonly
// next to sendrecv still gives full audio. Port 0 shows the difference between the two readers:
// the video counts as present and full in readOffer(), but videoOffered() says false.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOfferTest,
    ::testing::Values(
        OfferCase{"NoMedia", "", {}, false},
        OfferCase{
            "AudioWithoutDirection", "m=audio 9 RTP/AVP 0\r\n", {true, true, false, false}, false},
        OfferCase{"AudioSendOnly",
                  "m=audio 9 RTP/AVP 0\r\na=sendonly\r\n",
                  {true, false, false, false},
                  false},
        OfferCase{"OneOfTwoAudioLinesFull",
                  "m=audio 9 RTP/AVP 0\r\na=sendonly\r\nm=audio 9 RTP/AVP 0\r\na=sendrecv\r\n",
                  {true, true, false, false},
                  false},
        OfferCase{"AudioAndVideo",
                  "m=audio 9 RTP/AVP 0\r\na=sendrecv\r\nm=video 9 RTP/AVP 96\r\na=recvonly\r\n",
                  {true, true, true, false},
                  true},
        OfferCase{"VideoWithPortZero",
                  "m=audio 9 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n",
                  {true, true, true, true},
                  false},
        OfferCase{"TextAndDataAreNeither",
                  "m=text 9 RTP/AVP 98\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n",
                  {},
                  false}),
    [](const auto& info) { return info.param.name; });

TEST(RemoteOfferTest, BrowserOfferHasFullAudioAndVideo) {
    const sdp::Description offer = parsed(sdpFixture("browser_offer.sdp"));
    const OfferedMedia media = readOffer(offer);
    EXPECT_TRUE(media.full_audio);
    EXPECT_TRUE(media.full_video);
    EXPECT_TRUE(videoOffered(offer));
}

TEST(RemoteOfferTest, TextSectionsAreDroppedWithTheirMids) {
    // Mid "t" must leave the groups together with its section, or they would name a section that
    // is gone. "BUNDLE 0 t 1" becomes "BUNDLE 0 1", and "X t", left with no mid, is dropped whole.
    // The second text section goes although it has no mid, while the video with port 0 keeps its
    // place.
    const std::string offer =
        "v=0\ns=-\nt=0 0\na=group:BUNDLE 0 t 1\na=group:LS 0 t\na=group:X t\n"
        "m=audio 9 RTP/AVP 0\na=mid:0\n"
        "m=text 9 RTP/AVP 98\na=mid:t\na=rtpmap:98 t140/1000\n"
        "m=video 0 RTP/AVP 96\na=mid:1\n"
        "m=text 9 RTP/AVP 98\n";
    EXPECT_EQ(sdpOfferToWebRTC(offer),
              "v=0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\na=group:LS 0\r\n"
              "m=audio 9 RTP/AVP 0\r\na=mid:0\r\n"
              "m=video 0 RTP/AVP 96\r\na=mid:1\r\n");
}

TEST(RemoteOfferTest, OfferWithoutTextIsWrittenAgain) {
    const std::string offer = sdpFixture("browser_offer.sdp");
    // The input has LF line ends and the expected text is the fixture itself, so the rewrite
    // restores CRLF and changes nothing else.
    EXPECT_EQ(sdpOfferToWebRTC(withLfLineEnds(offer)), offer);
}

TEST(RemoteOfferTest, NoneAndUnreadableTextArePassedOn) {
    // No offer stays no offer, and text that cannot be parsed comes back as it was rather than as
    // an error.
    EXPECT_EQ(sdpOfferToWebRTC(std::nullopt), std::nullopt);
    EXPECT_EQ(sdpOfferToWebRTC("garbage\r\n"), "garbage\r\n");
}

}  // namespace
}  // namespace ortane
