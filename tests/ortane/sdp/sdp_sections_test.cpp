/*
 * Checks the typed view of a parsed description: reading fields from the session part and the
 * media sections, and editing them in place. Each test parses a text, either a fixture or a short
 * one put behind kHead, and then calls accessors or editing methods. Many edits are compared as
 * the whole text from write or the whole list of lines, so a change to an unrelated line or to the
 * order fails as well. The expected strings of the parameterized tables leave out kHead.
 */
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/sdp/sdp_text.h"
#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane::sdp {
namespace {

using testing::sdpFixture;

// Reports a failed parse with the parser's own message and returns an empty Description.
// ASSERT_TRUE would not compile here, since it returns without a value.
Description parsed(std::string_view text) {
    ParseResult result = parse(text);
    EXPECT_TRUE(result.ok()) << result.error().toString();
    return result.ok() ? std::move(result.value()) : Description{};
}

// Four lines, so a session attribute added behind it has index 4 in session.lines(). Its CRLF line
// ends are those that write gives, which lets expected texts start with it.
constexpr std::string_view kHead = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

// rest may open with more session lines, which belong to the session until the first m= line. The
// joined text is gone when this returns, so the Description has to hold its lines itself.
Description withHead(std::string_view rest) {
    return parsed(std::string(kHead) + std::string(rest));
}

TEST(SdpSectionsTest, BrowserOfferGivesEveryTypedField) {
    const Description offer = parsed(sdpFixture("browser_offer.sdp"));
    ASSERT_EQ(offer.media.size(), 3u);

    EXPECT_EQ(offer.session.groups(), (std::vector<Group>{{"BUNDLE", {"0", "1", "2"}}}));
    EXPECT_EQ(offer.session.direction(), std::nullopt);
    EXPECT_EQ(offer.session.connection(), std::nullopt);
    // The value starts right after the colon, so the blank in front of WMS stays.
    EXPECT_EQ(offer.session.attribute("msid-semantic"),
              " WMS 9c1f4e52-7d1b-4b2a-a7c0-3f6e2d8b5a14");

    const MediaSection& audio = offer.media[0];
    EXPECT_EQ(audio.type(), "audio");
    EXPECT_EQ(audio.port(), 50512);
    EXPECT_EQ(audio.portCount(), std::nullopt);
    EXPECT_EQ(audio.protocol(), "UDP/TLS/RTP/SAVPF");
    EXPECT_EQ(audio.formats(),
              (std::vector<std::string_view>{"111", "63", "9", "0", "8", "13", "110", "126"}));
    EXPECT_EQ(audio.direction(), MediaDirection::sendrecv);
    EXPECT_EQ(audio.mid(), "0");
    EXPECT_FALSE(audio.bundleOnly());
    ASSERT_EQ(audio.candidates().size(), 3u);
    EXPECT_EQ(audio.candidates()[1],
              "1871639560 1 udp 1686052607 203.0.113.45 50512 typ srflx raddr 192.168.1.20 "
              "rport 50512 generation 0 network-id 1 network-cost 10");
    EXPECT_FALSE(audio.endOfCandidates());
    EXPECT_EQ(audio.connection(), (Connection{"IN", "IP4", "203.0.113.45"}));
    EXPECT_EQ(audio.attributes("rtpmap"),
              (std::vector<std::string_view>{
                  "111 opus/48000/2", "63 red/48000/2", "9 G722/8000", "0 PCMU/8000", "8 PCMA/8000",
                  "13 CN/8000", "110 telephone-event/48000", "126 telephone-event/8000"}));
    EXPECT_EQ(audio.attribute("fmtp"), "111 minptime=10;useinbandfec=1");

    const MediaSection& video = offer.media[1];
    EXPECT_EQ(video.type(), "video");
    EXPECT_EQ(video.mid(), "1");
    EXPECT_EQ(video.candidates().size(), 2u);
    EXPECT_TRUE(video.endOfCandidates());
    EXPECT_EQ(video.attribute("x-google-flag"), "conference");

    const MediaSection& data = offer.media[2];
    EXPECT_EQ(data.type(), "application");
    EXPECT_EQ(data.protocol(), "UDP/DTLS/SCTP");
    EXPECT_EQ(data.formats(), (std::vector<std::string_view>{"webrtc-datachannel"}));
    // Nullopt means that the section has no direction line; the default of sendrecv comes from
    // effectiveDirection and not from here.
    EXPECT_EQ(data.direction(), std::nullopt);
    EXPECT_EQ(data.mid(), "2");
}

TEST(SdpSectionsTest, WebrtcbinOfferGivesItsGatheredCandidates) {
    const Description offer = parsed(sdpFixture("webrtcbin_offer.sdp"));
    ASSERT_EQ(offer.media.size(), 1u);
    EXPECT_EQ(offer.session.groups(), (std::vector<Group>{{"BUNDLE", {"audio0"}}}));
    const MediaSection& audio = offer.media[0];
    EXPECT_EQ(audio.port(), 9);
    EXPECT_EQ(audio.formats(), (std::vector<std::string_view>{"111", "101"}));
    EXPECT_EQ(audio.mid(), "audio0");
    EXPECT_EQ(audio.candidates().size(), 4u);
    EXPECT_TRUE(audio.endOfCandidates());
    EXPECT_EQ(audio.connection(), (Connection{"IN", "IP4", "0.0.0.0"}));
}

TEST(SdpSectionsTest, AttributeNamesAreComparedExactly) {
    const Description d = withHead(
        "m=video 0 RTP/AVP 96\r\na=midx:3\r\na=MID:4\r\na=bundle-only\r\na=mid\r\n"
        "a=sendonly:x\r\na=Inactive\r\n");
    const MediaSection& video = d.media[0];
    EXPECT_EQ(video.mid(), "");  // the flag a=mid, the only attribute named exactly mid
    EXPECT_TRUE(video.bundleOnly());
    // a=sendonly:x has a value and a=Inactive a capital letter, so neither counts as a direction.
    EXPECT_EQ(video.direction(), std::nullopt);
}

TEST(SdpSectionsTest, PortCountAndGroupsWithoutMids) {
    const Description d = withHead("a=group:LS\r\na=group:\r\nm=audio 49170/2 RTP/AVP 0\r\n");
    // Groups without mids are listed and not dropped; with nothing behind the colon even the
    // semantics is empty.
    EXPECT_EQ(d.session.groups(), (std::vector<Group>{{"LS", {}}, {"", {}}}));
    EXPECT_EQ(d.media[0].port(), 49170);
    EXPECT_EQ(d.media[0].portCount(), 2);
}

TEST(SdpSectionsTest, SessionDirectionIsTheDefaultOfSectionsWithoutOne) {
    const Description d =
        withHead("a=inactive\r\nm=audio 9 RTP/AVP 0\r\nm=audio 9 RTP/AVP 0\r\na=sendonly\r\n");
    EXPECT_EQ(d.session.direction(), MediaDirection::inactive);
    // effectiveDirection asks the section first, then the session, and falls back to sendrecv.
    // Here the first section takes inactive from the session and the second keeps its own
    // sendonly.
    EXPECT_EQ(effectiveDirection(d, d.media[0]), MediaDirection::inactive);
    EXPECT_EQ(effectiveDirection(d, d.media[1]), MediaDirection::sendonly);

    const Description plain = withHead("m=audio 9 RTP/AVP 0\r\n");
    EXPECT_EQ(effectiveDirection(plain, plain.media[0]), MediaDirection::sendrecv);
}

TEST(SdpSectionsTest, SetPortRewritesOnlyThePortDigits) {
    Description d = withHead("m=video  50514/2  RTP/AVP 96 97\r\n");
    d.media[0].setPort(0);
    // Only 50514 gives way to 0. The double blanks and the count of 2 stay, which a line put
    // together again from its fields would lose.
    EXPECT_EQ(d.media[0].lines().front().value, "video  0/2  RTP/AVP 96 97");
    EXPECT_EQ(d.media[0].port(), 0);
    EXPECT_EQ(d.media[0].portCount(), 2);
    EXPECT_THROW(d.media[0].setPort(65536), TypeError);
    EXPECT_THROW(d.media[0].setPort(-1), TypeError);
}

struct DirectionCase {
    const char* name;
    std::string section;
    std::string expected;
};

class SetDirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(SetDirectionTest, LeavesOneDirectionAttribute) {
    Description d = withHead(GetParam().section);
    d.media[0].setDirection(MediaDirection::inactive);
    EXPECT_EQ(write(d), std::string(kHead) + GetParam().expected);
}

// The first direction line is overwritten where it stands and later ones are deleted, so sendonly,
// x, recvonly becomes inactive, x. Without one, the new line goes before the first a= line, which
// keeps it behind c= and b= as the line order of SDP demands. A section with no a= line gets it at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetDirectionTest,
    ::testing::Values(
        DirectionCase{"ReplacedInPlace", "m=audio 9 RTP/AVP 0\r\na=mid:0\r\na=sendrecv\r\na=x\r\n",
                      "m=audio 9 RTP/AVP 0\r\na=mid:0\r\na=inactive\r\na=x\r\n"},
        DirectionCase{"DuplicatesRemoved",
                      "m=audio 9 RTP/AVP 0\r\na=sendonly\r\na=x\r\na=recvonly\r\n",
                      "m=audio 9 RTP/AVP 0\r\na=inactive\r\na=x\r\n"},
        DirectionCase{"InsertedAsFirstAttribute",
                      "m=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\nb=AS:64\r\na=mid:0\r\n",
                      "m=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\nb=AS:64\r\na=inactive\r\n"
                      "a=mid:0\r\n"},
        DirectionCase{"AppendedWithoutAttributes", "m=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\n",
                      "m=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\na=inactive\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(SdpSectionsTest, SessionDirectionIsSetBeforeTheFirstSessionAttribute) {
    Description d = withHead("a=group:BUNDLE 0\r\nm=audio 9 RTP/AVP 0\r\n");
    d.session.setDirection(MediaDirection::sendonly);
    // Indexes 0 to 3 are the lines of kHead; the new line takes index 4 and pushes the group to 5.
    EXPECT_EQ(d.session.lines()[4], (Line{'a', "sendonly"}));
    EXPECT_EQ(d.session.lines()[5], (Line{'a', "group:BUNDLE 0"}));
}

TEST(SdpSectionsTest, AddsAndRemovesAttributes) {
    Description d =
        withHead("m=audio 9 RTP/AVP 0\r\na=candidate:1\r\na=mid:0\r\na=candidate:2\r\n");
    MediaSection& audio = d.media[0];
    // The result is the number of lines removed: candidate:1 and candidate:2 make 2, and the mid
    // between them is left alone. A second call finds nothing, which is no error.
    EXPECT_EQ(audio.removeAttributes("candidate"), 2u);
    EXPECT_EQ(audio.removeAttributes("candidate"), 0u);
    // Without a value the line is a bare flag and has no colon. Both additions go to the end, in
    // call order.
    audio.addAttribute("end-of-candidates");
    audio.addAttribute("rtcp", "9 IN IP4 0.0.0.0");
    EXPECT_EQ(audio.lines(), (std::vector<Line>{{'m', "audio 9 RTP/AVP 0"},
                                                {'a', "mid:0"},
                                                {'a', "end-of-candidates"},
                                                {'a', "rtcp:9 IN IP4 0.0.0.0"}}));
}

TEST(SdpSectionsTest, RemovesEveryDirectionAndNothingElse) {
    Description d = withHead(
        "a=sendonly\r\na=group:BUNDLE 0\r\na=inactive\r\na=sendonly:x\r\n"
        "m=audio 9 RTP/AVP 0\r\na=recvonly\r\n");
    // sendonly and inactive make the 2. a=sendonly:x has a value and so is no direction, and the
    // recvonly of the media section is not the session's to remove.
    EXPECT_EQ(d.session.removeDirections(), 2u);
    EXPECT_EQ(d.session.removeDirections(), 0u);
    EXPECT_EQ(d.session.direction(), std::nullopt);
    EXPECT_EQ(write(d), std::string(kHead) +
                            "a=group:BUNDLE 0\r\na=sendonly:x\r\nm=audio 9 RTP/AVP 0\r\n"
                            "a=recvonly\r\n");
}

TEST(SdpSectionsTest, ReadsRtpMapsAndLooksUpPayloadTypes) {
    // The map for x has no numeric payload type and is skipped without failing the rest. 103 has a
    // map but no place in the m= line, and rtpMaps lists it all the same.
    const Description d = withHead(
        "m=audio 9 RTP/AVP 111 0 101 102\r\na=rtpmap:111 OPUS/48000/2\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:x broken/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
        "a=rtpmap:102 Telephone-Event/48000\r\na=rtpmap:103 telephone-event/48000\r\n");
    const MediaSection& audio = d.media[0];
    EXPECT_EQ(audio.rtpMaps(),
              (std::vector<RtpMap>{{111, "OPUS", 48000, "2"},
                                   {0, "PCMU", 8000, std::nullopt},
                                   {101, "telephone-event", 8000, std::nullopt},
                                   {102, "Telephone-Event", 48000, std::nullopt},
                                   {103, "telephone-event", 48000, std::nullopt}}));
    EXPECT_EQ(audio.payloadTypeFor("opus", 48000), 111);
    // 101 has the name but a clock rate of 8000. Of the two that match, 102 comes first and is
    // also listed in the m= line.
    EXPECT_EQ(audio.payloadTypeFor("telephone-event", 48000), 102);
    EXPECT_EQ(audio.payloadTypeFor("telephone-event", 16000), std::nullopt);
    EXPECT_EQ(audio.payloadTypeFor("broken", 8000), std::nullopt);
}

struct PayloadFormatCase {
    const char* name;
    std::string section;
    // Nullopt means that no a=fmtp line is written.
    std::optional<std::string_view> format_parameters;
    std::string expected;
};

class SdpAddPayloadFormatTest : public ::testing::TestWithParam<PayloadFormatCase> {};

TEST_P(SdpAddPayloadFormatTest, OffersTheFormatBesideTheOtherCodecs) {
    Description d = withHead(GetParam().section);
    d.media[0].addPayloadFormat({101, "telephone-event", 48000, std::nullopt},
                                GetParam().format_parameters);
    EXPECT_EQ(write(d), std::string(kHead) + GetParam().expected);
    EXPECT_EQ(d.media[0].payloadTypeFor("telephone-event", 48000), 101);
}

// The new lines go behind the last a=rtpmap, a=rtcp-fb or a=fmtp line, which keeps them with the
// codecs and ahead of a=ssrc. With no such line they go to the end of the section. The payload
// type is appended to the m= line even when its format list is empty: RTP/AVP becomes RTP/AVP 101.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpAddPayloadFormatTest,
    ::testing::Values(
        PayloadFormatCase{"AfterTheLastCodecLine",
                          "m=audio 9 RTP/AVP 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
                          "a=rtcp-fb:111 nack\r\na=fmtp:111 minptime=10\r\na=ssrc:1 cname:x\r\n",
                          "0-15",
                          "m=audio 9 RTP/AVP 111 101\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
                          "a=rtcp-fb:111 nack\r\na=fmtp:111 minptime=10\r\n"
                          "a=rtpmap:101 telephone-event/48000\r\na=fmtp:101 0-15\r\n"
                          "a=ssrc:1 cname:x\r\n"},
        PayloadFormatCase{"AtTheEndWithoutCodecLines", "m=audio 9 RTP/AVP 0\r\na=mid:0\r\n",
                          std::nullopt,
                          "m=audio 9 RTP/AVP 0 101\r\na=mid:0\r\n"
                          "a=rtpmap:101 telephone-event/48000\r\n"},
        PayloadFormatCase{"IntoAnEmptyFormatList", "m=audio 9 RTP/AVP\r\n", "0-15",
                          "m=audio 9 RTP/AVP 101\r\na=rtpmap:101 telephone-event/48000\r\n"
                          "a=fmtp:101 0-15\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(SdpSectionsTest, AddPayloadFormatRefusesTakenOrInvalidPayloadTypes) {
    Description d = withHead("m=audio 9 RTP/AVP 0 101\r\n");
    MediaSection& audio = d.media[0];
    // 101 has no rtpmap here, so being listed in the m= line is enough for it to be taken.
    EXPECT_THROW(audio.addPayloadFormat({101, "telephone-event", 48000, std::nullopt}), TypeError);
    EXPECT_THROW(audio.addPayloadFormat({128, "telephone-event", 48000, std::nullopt}), TypeError);
    EXPECT_THROW(audio.addPayloadFormat({-1, "telephone-event", 48000, std::nullopt}), TypeError);
    // A refused call must leave the section as it was, so the checks have to come before the first
    // change.
    EXPECT_EQ(audio.lines(), (std::vector<Line>{{'m', "audio 9 RTP/AVP 0 101"}}));
}

struct GroupCase {
    const char* name;
    std::vector<std::string> mids;
    // Nullopt takes the mids out of groups of every semantics.
    std::optional<std::string_view> semantics;
    std::string expected_session_attributes;
};

class RemoveFromGroupsTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RemoveFromGroupsTest, RewritesOnlyGroupsThatLoseAMid) {
    // The double blank in the first group shows whether its line was rewritten, since a rewritten
    // line has single blanks.
    Description d = withHead("a=group:BUNDLE  0 1\r\na=group:LS 1 2\r\na=group:BUNDLE 1\r\n");
    d.session.removeFromGroups(GetParam().mids, GetParam().semantics);
    EXPECT_EQ(write(d), std::string(kHead) + GetParam().expected_session_attributes);
}

// A group that loses its last mid is removed and not left empty. In EveryGroup, taking out 1 and 2
// turns the first BUNDLE into 0 and empties the other two groups, so one line remains. In
// OtherSemantics 0 and 1 are to go, but only LS is touched and keeps 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveFromGroupsTest,
    ::testing::Values(GroupCase{"NothingToRemove",
                                {"7"},
                                std::nullopt,
                                "a=group:BUNDLE  0 1\r\na=group:LS 1 2\r\na=group:BUNDLE 1\r\n"},
                      GroupCase{
                          "OnlyBundle", {"1"}, "BUNDLE", "a=group:BUNDLE 0\r\na=group:LS 1 2\r\n"},
                      GroupCase{"EveryGroup", {"1", "2"}, std::nullopt, "a=group:BUNDLE 0\r\n"},
                      GroupCase{"OtherSemantics",
                                {"0", "1"},
                                "LS",
                                "a=group:BUNDLE  0 1\r\na=group:LS 2\r\na=group:BUNDLE 1\r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ortane::sdp
