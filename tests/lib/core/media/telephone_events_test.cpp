/*
 * Checks how DTMF telephone events are written into an audio description and read back from it.
 * One function adds a list of formats to a description, one lists the formats a description
 * accepts, and one picks the single format to send with. The tests feed these into each other, so
 * an offer becomes a list, the list becomes an answer, and both descriptions must lead to the same
 * choice.
 */
#include "lib/core/media/telephone_events.h"

#include <gtest/gtest.h>

#include "lib/core/media/audio_sdp.h"

namespace nembra {
namespace {

const std::string kHead = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

// The formats go on the m= line as given, but only 111 gets its map here. The maps text is
// appended untouched, so it must consist of whole lines that end in CRLF.
std::string audio(const std::string& formats, const std::string& maps) {
    return kHead + "m=audio 9 UDP/TLS/RTP/SAVPF " + formats + "\r\na=rtpmap:111 opus/48000/2\r\n" +
           maps;
}

// What the DTMF sender uses for each description a peer may send back (or offer): the event
// clock of Opus when the peer takes it, else 8 kHz, else nothing (the tones go by SIP INFO).
TEST(TelephoneEvents, TheSenderTakesTheFormatThePeersDescriptionAccepted) {
    struct Case {
        const char* peer;
        std::string sdp;
        std::optional<TelephoneEventFormat> sent;
    };
    // A format counts only when its payload type is on the m= line and also has a map. With "111
    // 126" on that line, the 48000 map of 101 is passed over and 126 at 8000 is taken.
    const Case cases[] = {
        {"a browser or our own phone: 48 kHz",
         audio("111 101", "a=rtpmap:101 telephone-event/48000\r\n"),
         TelephoneEventFormat{101, 48000}},
        {"both clocks: Opus's wins whatever the order",
         audio("111 126 110",
               "a=rtpmap:126 telephone-event/8000\r\na=rtpmap:110 "
               "telephone-event/48000\r\n"),
         TelephoneEventFormat{110, 48000}},
        {"a gateway (baresip 1.0): 8 kHz only, under the offer's payload type",
         audio("111 126", "a=rtpmap:126 telephone-event/8000\r\na=fmtp:126 0-15\r\n"),
         TelephoneEventFormat{126, 8000}},
        {"8 kHz under a payload type of the peer's own",
         audio("111 101", "a=rtpmap:101 TELEPHONE-EVENT/8000\r\n"),
         TelephoneEventFormat{101, 8000}},
        {"no telephone event", audio("111", ""), std::nullopt},
        {"a clock we do not send", audio("111 102", "a=rtpmap:102 telephone-event/16000\r\n"),
         std::nullopt},
        {"mapped but not on the m= line: not accepted",
         audio("111",
               "a=rtpmap:101 telephone-event/48000\r\na=rtpmap:126 telephone-event/8000\r\n"),
         std::nullopt},
        {"an 8 kHz map left beside a refused 48 kHz one",
         audio("111 126",
               "a=rtpmap:101 telephone-event/48000\r\na=rtpmap:126 "
               "telephone-event/8000\r\n"),
         TelephoneEventFormat{126, 8000}},
        {"no audio section", kHead + "m=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
         std::nullopt},
        {"unreadable", "garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(telephoneEventToSend(c.sdp), c.sent) << c.peer;
    }
}

TEST(TelephoneEvents, OffersCarryBothClocksAndAnswersWhatTheOfferListed) {
    const auto opusOnly = audio("111", "a=fmtp:111 minptime=10\r\n");
    const auto offer = withTelephoneEvents(opusOnly, offeredTelephoneEvents());
    // The new payload types follow 111 on the m= line in list order, and their map and fmtp lines
    // go after the lines the audio section already had.
    EXPECT_EQ(offer, kHead +
                         "m=audio 9 UDP/TLS/RTP/SAVPF 111 101 126\r\na=rtpmap:111 opus/48000/2\r\n"
                         "a=fmtp:111 minptime=10\r\na=rtpmap:101 telephone-event/48000\r\n"
                         "a=fmtp:101 0-15\r\na=rtpmap:126 telephone-event/8000\r\n"
                         "a=fmtp:126 0-15\r\n");
    EXPECT_EQ(telephoneEventsOf(offer),
              (std::vector<TelephoneEventFormat>{{101, 48000}, {126, 8000}}));

    struct Case {
        const char* offer;
        std::string sdp;
        std::vector<TelephoneEventFormat> answered;
    };
    const Case cases[] = {
        {"ours: both", offer, {{101, 48000}, {126, 8000}}},
        {"baresip: 8 kHz as 101",
         audio("111 101", "a=rtpmap:101 telephone-event/8000\r\n"),
         {{101, 8000}}},
        {"none", opusOnly, {}},
    };
    for (const auto& c : cases) {
        // The answer is built from what the offer listed, not from our own offer list, so an offer
        // of 101 at 8000 is answered with 101 at 8000.
        const auto answer = withTelephoneEvents(opusOnly, telephoneEventsOf(c.sdp));
        EXPECT_EQ(telephoneEventsOf(answer), c.answered) << c.offer << ": " << answer;
        // Both ends must arrive at the same format, whichever of the two descriptions they read.
        EXPECT_EQ(telephoneEventToSend(answer), telephoneEventToSend(c.sdp)) << c.offer;
    }
    // A re-offer keeps what was agreed, and 48 kHz cannot take 101 once 8 kHz holds it.
    auto events = telephoneEventsOf(audio("111 101", "a=rtpmap:101 telephone-event/8000\r\n"));
    // The agreed format has to come first, because earlier entries win. The list is now 101/8000,
    // 101/48000, 126/8000: the second loses its payload type to the first, and the third repeats a
    // clock that is already covered.
    std::ranges::copy(offeredTelephoneEvents(), std::back_inserter(events));
    EXPECT_EQ(telephoneEventsOf(withTelephoneEvents(opusOnly, events)),
              (std::vector<TelephoneEventFormat>{{101, 8000}}));
    EXPECT_EQ(withTelephoneEvents(offer, offeredTelephoneEvents()), offer) << "already there";
}

}  // namespace
}  // namespace nembra
