/*
 * Checks both sides of call hold in SDP: writing our own hold into an offer, and recognising a
 * hold in the peer's. The direction table is tested first through heldDirection(); mangleOffer()
 * then applies it to whole offers, compared as text so that unwanted edits show, or parsed back to
 * look at single sections. Reading goes the other way: holdOffered() gets descriptions assembled
 * from fragments, once counting audio alone and once with video.
 */
#include "ortane/session/hold_sdp.h"

#include <gtest/gtest.h>

#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane {
namespace {

using sdp::MediaDirection;
using testing::sdpFixture;

// The four combinations of the two flags. On a sendrecv stream they give sendonly, recvonly,
// inactive and no change, in the order declared.
constexpr HoldState kLocal{.local = true, .remote = false};
constexpr HoldState kRemote{.local = false, .remote = true};
constexpr HoldState kBoth{.local = true, .remote = true};
constexpr HoldState kNone{};

struct DirectionRow {
    // nullopt is a section without a direction line, which SDP treats as sendrecv; its row
    // therefore equals the sendrecv row.
    std::optional<MediaDirection> direction;
    MediaDirection local, both, remote, none;
};

TEST(HoldSdpTest, HeldDirectionFollowsTheHoldTable) {
    using enum MediaDirection;
    const DirectionRow rows[] = {
        {std::nullopt, sendonly, inactive, recvonly, sendrecv},
        {sendrecv, sendonly, inactive, recvonly, sendrecv},
        {recvonly, inactive, inactive, inactive, recvonly},
        {sendonly, sendonly, inactive, sendonly, sendonly},
        {inactive, inactive, inactive, inactive, inactive},
    };
    for (const DirectionRow& row : rows) {
        // A missing direction has no value to convert, so it needs its own label in failure
        // messages.
        const std::string_view name = row.direction ? toString(*row.direction) : "none";
        EXPECT_EQ(heldDirection(row.direction, kLocal), row.local) << name;
        EXPECT_EQ(heldDirection(row.direction, kBoth), row.both) << name;
        EXPECT_EQ(heldDirection(row.direction, kRemote), row.remote) << name;
        EXPECT_EQ(heldDirection(row.direction, kNone), row.none) << name;
    }
}

std::string mangled(std::string_view sdp, HoldState hold) {
    // On a parse failure the helper records the error and returns an empty string, so the caller's
    // comparison fails as well instead of reading a value that is not there.
    sdp::EditResult result = mangleOffer(sdp, hold);
    EXPECT_TRUE(result.ok()) << result.error().toString();
    return result.ok() ? result.value() : std::string();
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Replaces the first match and leaves later ones. The text must contain it: otherwise find()
    // gives npos and replace() throws.
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(HoldSdpTest, HeldOfferChangesOnlyTheDirectionLine) {
    // The expected text has one direction line exchanged, so this works with an offer that has a
    // single sendrecv section. Comparing the whole text also covers line order and line ends.
    const std::string offer = sdpFixture("webrtcbin_offer.sdp");
    EXPECT_EQ(mangled(offer, kLocal), replaced(offer, "a=sendrecv\r\n", "a=sendonly\r\n"));
    EXPECT_EQ(mangled(offer, kRemote), replaced(offer, "a=sendrecv\r\n", "a=recvonly\r\n"));
    EXPECT_EQ(mangled(offer, kBoth), replaced(offer, "a=sendrecv\r\n", "a=inactive\r\n"));
}

TEST(HoldSdpTest, NotHeldTheOfferIsGivenBackUnchanged) {
    // Bare LF line ends would turn into CRLF if the text were parsed and written again. Getting
    // them back shows that without a hold the input is not touched, which is also why "not sdp" is
    // accepted.
    const std::string sloppy = "v=0\nm=audio 9 RTP/AVP 0\na=sendrecv\n";
    EXPECT_EQ(mangled(sloppy, kNone), sloppy);
    EXPECT_TRUE(mangleOffer("not sdp", kNone).ok());
}

TEST(HoldSdpTest, OnlyAudioAndVideoSectionsAreHeld) {
    const std::string offer = sdpFixture("browser_offer.sdp");
    const sdp::ParseResult held = sdp::parse(mangled(offer, kLocal));
    // Stops the test here if parsing failed, since the lines below index into the sections.
    ASSERT_TRUE(held.ok());
    const auto& media = held.value().media;
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0].direction(), MediaDirection::sendonly);
    EXPECT_EQ(media[1].direction(), MediaDirection::sendonly);
    // The data section has no direction and must not be given one, although a missing direction
    // counts as sendrecv in audio and video.
    EXPECT_EQ(media[2].direction(), std::nullopt);
    EXPECT_EQ(media[2].lines(), sdp::parse(offer).value().media[2].lines());
}

TEST(HoldSdpTest, SectionWithoutDirectionGetsOne) {
    // The new line goes after c= and before the first attribute, since SDP wants connection data
    // ahead of a= lines.
    EXPECT_EQ(mangled("v=0\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n", kRemote),
              "v=0\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\na=recvonly\r\na=mid:0\r\n");
}

TEST(HoldSdpTest, HeldOfferThatDoesNotParseIsAnError) {
    // The port "x" is not a number. With a hold the offer has to be parsed, so the error surfaces,
    // and its line number counts from 1.
    const sdp::EditResult result = mangleOffer("v=0\r\nm=audio x RTP/AVP 0\r\n", kLocal);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().line, 2u);
}

struct HoldOfferCase {
    // Becomes part of the test name, so it must be unique and made of letters and digits.
    const char* name;
    std::string session_attributes;
    std::string media;
    // The expected answers of holdOffered() with its second argument true and then false.
    bool audio_only_hold;
    bool audio_video_hold;
};

class HoldOfferedTest : public ::testing::TestWithParam<HoldOfferCase> {};

TEST_P(HoldOfferedTest, ReadsTheRemoteDirection) {
    const HoldOfferCase& c = GetParam();
    // Session attributes have to precede the media text, because a line after an m= line belongs
    // to that section.
    const sdp::ParseResult offer =
        sdp::parse("v=0\r\ns=-\r\nt=0 0\r\n" + c.session_attributes + c.media);
    ASSERT_TRUE(offer.ok()) << offer.error().toString();
    EXPECT_EQ(holdOffered(offer.value(), true), c.audio_only_hold);
    EXPECT_EQ(holdOffered(offer.value(), false), c.audio_video_hold);
}

constexpr std::string_view kAudio = "m=audio 9 RTP/AVP 0\r\n";
constexpr std::string_view kVideo = "m=video 9 RTP/AVP 96\r\n";

std::string section(std::string_view m_line, std::string_view attributes = "") {
    return std::string(m_line) + std::string(attributes);
}

// "HeldAudioLiveVideo" separates the two modes: the held audio is enough when audio alone counts,
// but live video cancels the hold otherwise. A section with port 0 is passed over, so its sendonly
// has no effect. With no section left to judge, as in "NoMedia", the result is false even under a
// session-level sendonly.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldOfferedTest,
    ::testing::Values(
        HoldOfferCase{"SendOnly", "", section(kAudio, "a=sendonly\r\n"), true, true},
        HoldOfferCase{"Inactive", "", section(kAudio, "a=inactive\r\n"), true, true},
        HoldOfferCase{"SendRecv", "", section(kAudio, "a=sendrecv\r\n"), false, false},
        HoldOfferCase{"RecvOnly", "", section(kAudio, "a=recvonly\r\n"), false, false},
        HoldOfferCase{"NoDirection", "", section(kAudio), false, false},
        HoldOfferCase{"SessionLevelInactive", "a=inactive\r\n", section(kAudio), true, true},
        HoldOfferCase{"MediaLevelWinsOverSession", "a=inactive\r\n",
                      section(kAudio, "a=sendrecv\r\n"), false, false},
        HoldOfferCase{"AudioPortZeroWithVideo", "",
                      "m=audio 0 RTP/AVP 0\r\na=sendonly\r\n" + section(kVideo, "a=sendrecv\r\n"),
                      false, false},
        HoldOfferCase{"HeldAudioLiveVideo", "",
                      section(kAudio, "a=sendonly\r\n") + section(kVideo, "a=sendrecv\r\n"), true,
                      false},
        HoldOfferCase{"HeldAudioHeldVideo", "",
                      section(kAudio, "a=sendonly\r\n") + section(kVideo, "a=inactive\r\n"), true,
                      true},
        HoldOfferCase{"ZeroConnectionAddressIsNotLookedAt", "",
                      section(kAudio, "c=IN IP4 0.0.0.0\r\na=sendrecv\r\n"), false, false},
        HoldOfferCase{"NoMedia", "a=sendonly\r\n", "", false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ortane
