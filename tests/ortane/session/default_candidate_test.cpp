/*
 * Checks withDefaultCandidates, which picks a candidate for a section and copies its address and
 * port into the c= and m= lines, and withCandidatesOf, which carries the candidates of an earlier
 * description over into a later one. Where both are used, withCandidatesOf runs first, since the
 * pick needs the candidates to be there. The texts are made by cutting and patching kGathered,
 * whose candidates come last.
 */
#include "ortane/session/default_candidate.h"

#include <gtest/gtest.h>

#include <string>

#include "ortane/sdp/sdp_text.h"

namespace ortane {
namespace {

// Candidate 5 has the highest priority, 2122252543, but a host name in place of an address, so it
// is passed over. Candidate 3 is for component 2 and candidate 4 for TCP. Of the rest, 2 beats 1
// with 2015363327 against 1677729535.
const std::string kGathered =
    "v=0\r\n"
    "o=- 1 1 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:0\r\n"
    "a=candidate:1 1 UDP 1677729535 203.0.113.9 61000 typ srflx raddr 0.0.0.0 rport 0\r\n"
    "a=candidate:2 1 UDP 2015363327 198.18.0.1 50000 typ host\r\n"
    "a=candidate:3 2 UDP 2015363326 198.18.0.1 50001 typ host\r\n"
    "a=candidate:4 1 TCP 1015021823 198.18.0.1 9 typ host tcptype active\r\n"
    "a=candidate:5 1 UDP 2122252543 abcd.local 50002 typ host\r\n";

TEST(DefaultCandidate, TheBestRtpCandidateGoesIntoTheMediaAndConnectionLines) {
    sdp::ParseResult result = sdp::parse(withDefaultCandidates(kGathered));
    ASSERT_TRUE(result.ok());
    const sdp::MediaSection& audio = result.value().media.at(0);
    EXPECT_EQ(audio.port(), 50000);
    ASSERT_TRUE(audio.connection());
    EXPECT_EQ(audio.connection()->address_type, "IP4");
    EXPECT_EQ(audio.connection()->address, "198.18.0.1");
    EXPECT_EQ(audio.candidates().size(), 5u);
}

TEST(DefaultCandidate, SectionsWithoutUsableCandidatesStayAsTheyAre) {
    const std::string none = kGathered.substr(0, kGathered.find("a=candidate"));
    EXPECT_EQ(withDefaultCandidates(none), none);

    std::string rejected = kGathered;
    // Port 0 marks a refused section. Candidates are still listed, but filling in the port of one
    // would bring the section back.
    rejected.replace(rejected.find("m=audio 9"), 9, "m=audio 0");
    sdp::ParseResult result = sdp::parse(withDefaultCandidates(rejected));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().media.at(0).port(), 0);

    EXPECT_EQ(withDefaultCandidates("garbage"), "garbage");
}

TEST(DefaultCandidate, AnIpv6CandidateWithoutConnectionLineGetsOne) {
    std::string text = kGathered;
    text.erase(text.find("c=IN IP4 0.0.0.0\r\n"), 18);
    // Ten characters cover the address alone, so port 50000 stays. Candidates 3 and 4 keep their
    // IPv4 address, which would be preferred if component 2 or TCP were eligible.
    text.replace(text.find("198.18.0.1 50000"), 10, "2001:db8::1");
    // Left as IPv4, this candidate would win over the IPv6 one.
    text.replace(text.find("203.0.113.9"), 11, "2001:db8::9");
    sdp::ParseResult result = sdp::parse(withDefaultCandidates(text));
    ASSERT_TRUE(result.ok());
    const sdp::MediaSection& audio = result.value().media.at(0);
    ASSERT_TRUE(audio.connection());
    EXPECT_EQ(audio.connection()->address_type, "IP6");
    EXPECT_EQ(audio.connection()->address, "2001:db8::1");
    // The new line goes directly behind the m= line, since c= has to come before the attributes.
    EXPECT_EQ(audio.lines().at(1).type, 'c');
}

// A peer that speaks only IPv4 refuses an IPv6 c= line, and a link-local address works on one
// link only: those come last whatever their priorities (a dual-stack host's libnice ranks its
// IPv6 addresses first).
TEST(DefaultCandidate, IPv4ComesBeforeIPv6AndLinkLocalAddressesLast) {
    // In the first two cases the expected address wins against higher priorities: the IPv4
    // candidate's 2015363327 is the lowest of three. FEBF::1 tries the upper end of fe80::/10 and
    // capital letters. A link-local address is still taken when it is the only one.
    struct Case {
        const char* candidates;
        const char* expected;
    } cases[] = {
        {"a=candidate:1 1 UDP 2015363327 198.18.66.1 50000 typ host\r\n"
         "a=candidate:2 1 UDP 2015363839 fd00::2 50001 typ host\r\n"
         "a=candidate:3 1 UDP 2015364351 fe80::68c0:8dff:fe26:7506 50002 typ host\r\n",
         "198.18.66.1"},
        {"a=candidate:2 1 UDP 2015363839 fd00::2 50001 typ host\r\n"
         "a=candidate:3 1 UDP 2015364351 FEBF::1 50002 typ host\r\n",
         "fd00::2"},
        {"a=candidate:3 1 UDP 2015364351 fe80::1 50002 typ host\r\n", "fe80::1"},
        {"a=candidate:4 1 UDP 2015364351 fec0::1 50002 typ host\r\n"
         "a=candidate:5 1 UDP 2015364300 fe9f::1 50003 typ host\r\n",
         "fec0::1"},
    };
    const std::string head = kGathered.substr(0, kGathered.find("a=candidate"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidates);
        sdp::ParseResult result = sdp::parse(withDefaultCandidates(head + c.candidates));
        ASSERT_TRUE(result.ok());
        ASSERT_TRUE(result.value().media.at(0).connection());
        EXPECT_EQ(result.value().media.at(0).connection()->address, c.expected);
    }
}

}  // namespace
}  // namespace ortane

namespace ortane {
namespace {

// sdp must contain the a=mid:0 line, since the position found is used without a check.
std::string withUfrag(const std::string& sdp, const std::string& ufrag) {
    const std::string marker = "a=mid:0\r\n";
    std::string out = sdp;
    out.insert(out.find(marker) + marker.size(), "a=ice-ufrag:" + ufrag + "\r\n");
    return out;
}

// Cuts everything from the first candidate on, so lines behind the candidates would go too;
// without candidates the text stays whole.
std::string withoutCandidates(const std::string& sdp) {
    return sdp.substr(0, sdp.find("a=candidate"));
}

TEST(DefaultCandidate, ARenegotiationOfTheSameIceSessionKeepsTheCandidatesSentBefore) {
    const std::string first = withUfrag(kGathered, "abcd");
    // It shares the fragment abcd with first, which marks the same ICE session, but has a
    // direction line and no candidates.
    const std::string holdOffer = withoutCandidates(first) + "a=sendonly\r\n";

    sdp::ParseResult kept = sdp::parse(withDefaultCandidates(withCandidatesOf(first, holdOffer)));
    ASSERT_TRUE(kept.ok());
    const sdp::MediaSection& audio = kept.value().media.at(0);
    EXPECT_EQ(audio.candidates().size(), 5u);
    EXPECT_EQ(audio.port(), 50000);
    EXPECT_EQ(audio.connection()->address, "198.18.0.1");

    // An ICE restart (new user fragment) and a first description have nothing to keep.
    const std::string restart = withoutCandidates(withUfrag(kGathered, "efgh"));
    EXPECT_EQ(withCandidatesOf(first, restart), restart);
    EXPECT_EQ(withCandidatesOf("", holdOffer), holdOffer);
    // A description that lists candidates of its own keeps to them.
    EXPECT_EQ(withCandidatesOf(first, first), first);
}

}  // namespace
}  // namespace ortane
