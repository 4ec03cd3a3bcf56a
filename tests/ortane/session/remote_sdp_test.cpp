#include "ortane/session/remote_sdp.h"

#include <gtest/gtest.h>

#include <string>

#include "ortane/sdp/sdp_text.h"

namespace ortane {
namespace {

// Our offer, as a browser-like engine makes it: every transport attribute in the media section.
const std::string kOurOffer =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE audio0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:audio0\r\n"
    "a=setup:actpass\r\n"
    "a=rtpmap:111 opus/48000/2\r\n";

// An answer as a SIP user agent writes it: no mid, transport attributes at session level.
const std::string kSessionLevelAnswer =
    "v=0\r\n"
    "o=- 2 2 IN IP4 198.18.0.2\r\n"
    "s=-\r\n"
    "c=IN IP4 198.18.0.2\r\n"
    "t=0 0\r\n"
    "a=setup:active\r\n"
    "a=fingerprint:sha-256 00:11:22:33\r\n"
    "a=ice-ufrag:peerufrag\r\n"
    "a=ice-pwd:peerpasswordpeerpassword\r\n"
    "m=audio 40000 UDP/TLS/RTP/SAVPF 111\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-mux\r\n";

sdp::Description parsed(const std::string& text) {
    sdp::ParseResult result = sdp::parse(text);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : sdp::Description{};
}

TEST(RemoteSdpForEngine, SessionLevelTransportMovesIntoTheMediaWithTheMidOfOurOffer) {
    const sdp::Description answer = parsed(remoteSdpForEngine(kSessionLevelAnswer, kOurOffer));
    ASSERT_EQ(answer.media.size(), 1u);
    const sdp::MediaSection& audio = answer.media[0];
    EXPECT_EQ(audio.mid(), "audio0");
    EXPECT_EQ(audio.attribute("setup"), "active");
    EXPECT_EQ(audio.attribute("fingerprint"), "sha-256 00:11:22:33");
    EXPECT_EQ(audio.attribute("ice-ufrag"), "peerufrag");
    EXPECT_EQ(audio.attribute("ice-pwd"), "peerpasswordpeerpassword");
    for (const char* name : {"setup", "fingerprint", "ice-ufrag", "ice-pwd"}) {
        EXPECT_FALSE(answer.session.hasAttribute(name)) << name;
    }
}

TEST(RemoteSdpForEngine, AnOfferWithoutMidsNumbersItsSections) {
    std::string offer = kSessionLevelAnswer + "m=video 0 RTP/AVP 96\r\n";
    const sdp::Description result = parsed(remoteSdpForEngine(offer, std::nullopt));
    ASSERT_EQ(result.media.size(), 2u);
    EXPECT_EQ(result.media[0].mid(), "0");
    EXPECT_EQ(result.media[1].mid(), "1");
    // Each section gets the session's attributes.
    EXPECT_EQ(result.media[1].attribute("setup"), "active");
}

TEST(RemoteSdpForEngine, MediaLevelValuesAndGarbageStayAsTheyAre) {
    // A section's own attribute wins over the session's.
    std::string answer = kSessionLevelAnswer + "m=audio 40002 UDP/TLS/RTP/SAVPF 111\r\n" +
                         "a=mid:second\r\na=setup:passive\r\n";
    const sdp::Description result = parsed(remoteSdpForEngine(answer, kOurOffer));
    ASSERT_EQ(result.media.size(), 2u);
    EXPECT_EQ(result.media[1].mid(), "second");
    EXPECT_EQ(result.media[1].attributes("setup").size(), 1u);
    EXPECT_EQ(result.media[1].attribute("setup"), "passive");
    // Past the sections of our offer, a section is numbered.
    EXPECT_EQ(result.media[0].mid(), "audio0");

    EXPECT_EQ(remoteSdpForEngine("garbage", kOurOffer), "garbage");
}

TEST(UnusableAnswer, AnAcceptedSectionWithoutRtcpMuxToOurMuxOnlyOfferIsRefused) {
    const std::string muxOnlyOffer = kOurOffer + "a=rtcp-mux\r\na=rtcp-mux-only\r\n";
    EXPECT_EQ(unusableAnswer(kSessionLevelAnswer, muxOnlyOffer), std::nullopt);

    std::string withoutMux = kSessionLevelAnswer;
    withoutMux.erase(withoutMux.find("a=rtcp-mux\r\n"));
    ASSERT_TRUE(unusableAnswer(withoutMux, muxOnlyOffer));
    EXPECT_NE(unusableAnswer(withoutMux, muxOnlyOffer)->find("rtcp-mux"), std::string::npos);

    // A rejected section carries no media, and an offer that allows a separate port takes it.
    std::string rejected = withoutMux;
    rejected.replace(rejected.find("m=audio 40000"), 13, "m=audio 0");
    EXPECT_EQ(unusableAnswer(rejected, muxOnlyOffer), std::nullopt);
    EXPECT_EQ(unusableAnswer(withoutMux, kOurOffer), std::nullopt);
}

}  // namespace
}  // namespace ortane
