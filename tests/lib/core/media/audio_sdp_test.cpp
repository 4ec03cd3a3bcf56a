/*
 * Pins down helpers that work on SDP text: they read and rewrite the audio direction, decide which
 * way audio may flow, find and add telephone-event payload types, and remove Opus stereo hints.
 * The rewriting helpers return new text, so the tests compare whole strings, including line ends
 * and the place where a line is inserted. Text that cannot be parsed has a rule of its own: a
 * query gives its default and a rewrite returns the input unchanged.
 */
#include "lib/core/media/audio_sdp.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

// Session-level attributes, an audio section and a video section after it.
std::string sdp(const std::string& sessionDirection, const std::string& audioDirection,
                const std::string& videoDirection = "a=sendrecv\r\n") {
    // Each direction argument is either empty, which leaves the line out, or a complete line with
    // its own CRLF, because the pieces are joined as they are.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" + sessionDirection +
           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n" + audioDirection +
           "a=rtpmap:111 opus/48000/2\r\na=ssrc:1 cname:x\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n" +
           videoDirection + "a=rtpmap:96 VP8/90000\r\n";
}

TEST(AudioSdp, ReadsTheAudioDirectionWithSessionFallback) {
    struct Case {
        const char* name;
        std::string text;
        MediaDirection expected;
    };
    // The rows fix the order of lookup: the audio section's own attribute, then the session's,
    // then sendrecv. With inactive for the session and recvonly in the audio section, the result
    // is recvonly.
    const Case cases[] = {
        {"media level", sdp("", "a=sendonly\r\n"), MediaDirection::sendonly},
        {"media level wins", sdp("a=inactive\r\n", "a=recvonly\r\n"), MediaDirection::recvonly},
        {"session level", sdp("a=inactive\r\n", ""), MediaDirection::inactive},
        {"none", sdp("", ""), MediaDirection::sendrecv},
        {"video's does not count", sdp("", "", "a=inactive\r\n"), MediaDirection::sendrecv},
        {"bare line feeds", "v=0\nm=audio 9 RTP/AVP 0\na=sendonly\n", MediaDirection::sendonly},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audioDirection(c.text), c.expected) << c.name;
    }
}

TEST(AudioSdp, RewritesOnlyTheAudioDirection) {
    const auto rewritten = withAudioDirection(
        sdp("a=sendonly\r\n", "a=inactive\r\n", "a=recvonly\r\n"), MediaDirection::sendrecv);
    // The expected text has no session-level direction: the sendonly line is dropped, not
    // rewritten, and the new value stands in the audio section alone. The video section keeps its
    // recvonly.
    EXPECT_EQ(rewritten, sdp("", "a=sendrecv\r\n", "a=recvonly\r\n"));
    EXPECT_EQ(audioDirection(rewritten), MediaDirection::sendrecv);

    // The direction lands before the section's first attribute, after its c= line.
    EXPECT_EQ(withAudioDirection(sdp("", ""), MediaDirection::sendonly), sdp("", "a=sendonly\r\n"));
}

TEST(AudioSdp, DecidesWhatMayFlow) {
    using D = MediaDirection;
    struct Case {
        D local, remote;
        bool toPeer, fromPeer;
    };
    // Each direction is seen from its own side, so audio flows to the peer only if local sends and
    // remote receives. Local sendrecv with remote recvonly gives toPeer true and fromPeer false,
    // since that remote sends nothing.
    const Case cases[] = {
        {D::sendrecv, D::sendrecv, true, true},   {D::sendrecv, D::recvonly, true, false},
        {D::sendrecv, D::sendonly, false, true},  {D::recvonly, D::sendonly, false, true},
        {D::sendonly, D::recvonly, true, false},  {D::sendrecv, D::inactive, false, false},
        {D::inactive, D::sendrecv, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayFlowToPeer(c.local, c.remote), c.toPeer)
            << toString(c.local) << "/" << toString(c.remote);
        EXPECT_EQ(mayFlowFromPeer(c.local, c.remote), c.fromPeer)
            << toString(c.local) << "/" << toString(c.remote);
    }
    // An answer mirrors the offer: to an offerer that only sends, the answerer only receives, and
    // the other way round.
    EXPECT_EQ(answerDirectionFor(D::sendonly), D::recvonly);
    EXPECT_EQ(answerDirectionFor(D::recvonly), D::sendonly);
    EXPECT_EQ(answerDirectionFor(D::inactive), D::inactive);
}

TEST(AudioSdp, FindsAndAddsTelephoneEvents) {
    const std::string offer =
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 102 100 101\r\na=rtpmap:102 OPUS/48000/2\r\n"
        "a=rtpmap:100 telephone-event/8000\r\na=rtpmap:101 Telephone-Event/48000\r\n"
        "m=video 9 RTP/AVP 103\r\na=rtpmap:103 opus/48000/2\r\n";
    // Encoding names match in any letter case, so "opus" finds OPUS. The clock rate has to match
    // as well: 48000 passes over payload type 100, which runs at 8000, and gives 101, while 16000
    // finds nothing.
    EXPECT_EQ(audioPayloadType(offer, "opus", 48000), 102);
    EXPECT_EQ(audioPayloadType(offer, "telephone-event", 48000), 101);
    EXPECT_EQ(audioPayloadType(offer, "telephone-event", 16000), std::nullopt);
    // Payload type 110 is free in this offer, so it is the telephone-event already there that
    // prevents the addition, not a clash of numbers.
    EXPECT_EQ(withTelephoneEvent(offer, 110), offer) << "already offered: left alone";

    const std::string opusOnly =
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
        "a=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 minptime=10\r\na=ssrc:1 cname:x\r\n";
    // The new number goes to the end of the m= line, and its rtpmap and fmtp lines go after the
    // Opus fmtp line and before a=ssrc. Events 0-15 are the digits, star, hash and A to D.
    EXPECT_EQ(withTelephoneEvent(opusOnly, 101),
              "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 101\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
              "a=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 minptime=10\r\n"
              "a=rtpmap:101 telephone-event/48000\r\na=fmtp:101 0-15\r\na=ssrc:1 cname:x\r\n");
}

TEST(AudioSdp, LeavesTelephoneEventsOutWhereThereIsNoRoom) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    // Three texts that must come back unchanged: one without an audio section, one whose m= line
    // already lists 101, and one where 101 is already mapped to another codec though the m= line
    // does not list it.
    const std::string cases[] = {
        head + "m=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
        head + "m=audio 9 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n",
        head + "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 CN/8000\r\n",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(withTelephoneEvent(text, 101), text);
    }
    const auto pcmu = head + "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    // An RTP payload type has seven bits, 0 to 127, so 128 and -1 are the nearest values outside
    // the range.
    EXPECT_EQ(withTelephoneEvent(pcmu, 128), pcmu);
    EXPECT_EQ(withTelephoneEvent(pcmu, -1), pcmu);
}

TEST(AudioSdp, TelephoneEventsGoIntoTheFirstAudioSectionOnly) {
    const std::string text =
        "v=0\nm=video 9 RTP/AVP 96\na=rtpmap:96 VP8/90000\nm=audio 9 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\nm=audio 9 RTP/AVP 8\na=rtpmap:8 PCMA/8000\n";
    // Only the PCMU section gains 101; the video section before it and the PCMA section after it
    // keep their lines. The input has bare line feeds, and the changed text comes back with CRLF
    // throughout.
    EXPECT_EQ(withTelephoneEvent(text, 101),
              "v=0\r\nm=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\nm=audio 9 RTP/AVP 0 101\r\n"
              "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/48000\r\na=fmtp:101 0-15\r\n"
              "m=audio 9 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n");
}

TEST(AudioSdp, RewritesEveryAudioSectionAndLineEnds) {
    // Each audio section ends up with exactly one direction line, whether it had none, like the
    // first, or two, like the second. The session-level inactive is dropped and the text section
    // gets no direction.
    EXPECT_EQ(withAudioDirection("v=0\na=inactive\nm=audio 9 RTP/AVP 0\nm=text 9 RTP/AVP 98\n"
                                 "m=audio 9 RTP/AVP 8\na=sendonly\na=recvonly\n",
                                 MediaDirection::recvonly),
              "v=0\r\nm=audio 9 RTP/AVP 0\r\na=recvonly\r\nm=text 9 RTP/AVP 98\r\n"
              "m=audio 9 RTP/AVP 8\r\na=recvonly\r\n");
    EXPECT_EQ(audioDirection("v=0\r\na=sendonly\r\nm=video 9 RTP/AVP 96\r\n"),
              MediaDirection::sendonly)
        << "no audio section: the session-level direction";
}

// Text the SDP parser refuses: no v= line first, a line without "=", an m= line without port,
// a NUL byte.
TEST(AudioSdp, UnreadableTextFallsBackSafely) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "m=audio 9 RTP/AVP 0\r\na=sendonly\r\na=rtpmap:0 PCMU/8000\r\n",
        "v=0\r\nm=audio 9 RTP/AVP 0\r\na=sendonly\r\nnonsense\r\na=rtpmap:0 PCMU/8000\r\n",
        "v=0\r\na=sendonly\r\nm=audio\r\na=rtpmap:0 PCMU/8000\r\n",
        "v=0\r\nm=audio 9 RTP/AVP 0\r\na=sendonly\0\r\na=rtpmap:0 PCMU/8000\r\n"s,
    };
    for (const auto& text : cases) {
        // All of the texts contain a sendonly line and a PCMU/8000 mapping, so sendrecv and
        // nullopt show that the whole text is given up and not read in part.
        EXPECT_EQ(audioDirection(text), MediaDirection::sendrecv) << text;
        EXPECT_EQ(audioPayloadType(text, "PCMU", 8000), std::nullopt) << text;
        EXPECT_EQ(withAudioDirection(text, MediaDirection::inactive), text);
        EXPECT_EQ(withTelephoneEvent(text, 101), text);
        EXPECT_EQ(withoutStereoHints(text), text);
    }
}

TEST(AudioSdp, StereoHintsLeaveTheOpusParametersAndNothingElse) {
    const std::string head =
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96 0\r\na=rtpmap:96 opus/48000/2\r\n"
        "a=rtpmap:0 PCMU/8000\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Hints are matched by name in any letter case, whatever their value and with a space allowed
    // after the semicolon: "sprop-stereo=1; Stereo=0" leaves no parameter, so the whole fmtp line
    // goes. Line ends stay as they came: the bare LF row is not turned into CRLF and gains no line
    // end after its last line.
    const Case cases[] = {
        {"baresip's", head + "a=fmtp:96 stereo=1;sprop-stereo=1;maxaveragebitrate=28000\r\n",
         head + "a=fmtp:96 maxaveragebitrate=28000\r\n"},
        {"hints only: the line goes", head + "a=fmtp:96 sprop-stereo=1; Stereo=0\r\n", head},
        {"bare LF, last line",
         "v=0\nm=audio 9 RTP/AVP 96\na=rtpmap:96 OPUS/48000/2\n"
         "a=fmtp:96 useinbandfec=1;stereo=1",
         "v=0\nm=audio 9 RTP/AVP 96\na=rtpmap:96 OPUS/48000/2\na=fmtp:96 useinbandfec=1"},
        {"another payload's parameters stay", head + "a=fmtp:0 stereo=1\r\n",
         head + "a=fmtp:0 stereo=1\r\n"},
        {"no opus", "v=0\r\nm=audio 9 RTP/AVP 0\r\na=fmtp:0 stereo=1\r\n",
         "v=0\r\nm=audio 9 RTP/AVP 0\r\na=fmtp:0 stereo=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutStereoHints(c.text), c.expected);
    }
}

}  // namespace
}  // namespace nembra
