/*
 * Edits SDP texts so that a peer can find usable addresses without trickle ICE. One function
 * copies candidates from an earlier description into matching sections, the other picks each
 * section's best RTP candidate and writes it into the port and connection line. The second looks
 * only at candidates present in its input, so copied ones count only if the copying ran first.
 * Both hand back the input text itself when nothing changed.
 */
#include "ortane/session/default_candidate.h"

#include <limits>
#include <optional>

#include "ortane/base/text.h"
#include "ortane/sdp/sdp_text.h"

namespace ortane {

namespace {

struct Candidate {
    int priority = 0;
    std::string address;
    int port = 0;
};

// How likely a peer is to reach an address, best first: many SIP peers only speak IPv4 and
// compare the c= line's family with their own, and a link-local IPv6 address only works on
// the same link.
int reachRank(const std::string& address) {
    // Only an IPv6 address contains a colon, so anything without one gets the best rank.
    if (address.find(':') == std::string::npos) {
        return 0;
    }
    // fe80::/10
    const std::string prefix = lowerCaseAscii(std::string_view(address).substr(0, 3));
    // The /10 prefix fixes "fe" and the top two bits of the third hex digit (binary 10), which
    // leaves 8, 9, a and b: "fe9" ranks 2, "fec" ranks 1. The size test has to come first, as
    // prefix[2] needs three characters.
    const bool linkLocal = prefix.size() == 3 && prefix.starts_with("fe") &&
                           std::string_view("89ab").find(prefix[2]) != std::string_view::npos;
    return linkLocal ? 2 : 1;
}

bool better(const Candidate& candidate, const Candidate& than) {
    const int rank = reachRank(candidate.address);
    const int thanRank = reachRank(than.address);
    // Priority decides only within the same rank: IPv4 with priority 100 beats IPv6 with priority
    // 2000. A full tie is not better, so defaultCandidate keeps the candidate listed first.
    return rank != thanRank ? rank < thanRank : candidate.priority > than.priority;
}

// "<foundation> <component> <transport> <priority> <address> <port> typ <type> ..."
std::optional<Candidate> rtpCandidate(std::string_view value) {
    const auto fields = sdp::words(value);
    // The size test guards the indexing below. Component 1 is RTP; RTCP candidates (component 2)
    // must not end up in the m= line.
    if (fields.size() < 8 || fields[1] != "1" || !equalsLowerCased("udp", fields[2])) {
        return std::nullopt;
    }
    const std::optional<int> port = sdp::decimalField(fields[5], 65535);
    // The upper bound keeps the value within Candidate::priority; a larger or unreadable priority
    // drops the candidate.
    const std::optional<int> priority =
        sdp::decimalField(fields[3], std::numeric_limits<int>::max());
    // An mDNS name (".local") is no address a peer can use without resolving it.
    if (!port || *port == 0 || !priority || fields[4].ends_with(".local")) {
        return std::nullopt;
    }
    return Candidate{*priority, std::string(fields[4]), *port};
}

std::optional<Candidate> defaultCandidate(const sdp::MediaSection& section) {
    std::optional<Candidate> best;
    for (std::string_view value : section.candidates()) {
        const std::optional<Candidate> candidate = rtpCandidate(value);
        if (candidate && (!best || better(*candidate, *best))) {
            best = candidate;
        }
    }
    return best;
}

// The section's ICE user fragment, its own or the session's.
std::optional<std::string_view> iceUfrag(const sdp::Description& description,
                                         const sdp::MediaSection& section) {
    if (auto own = section.attribute("ice-ufrag")) {
        return own;
    }
    return description.session.attribute("ice-ufrag");
}

// The mid alone is not enough: an ICE restart changes the user fragment, and candidates of the old
// ICE session must not be carried over. The result points into `earlier`, which has to outlive it.
const sdp::MediaSection* sameIceSection(const sdp::Description& earlier,
                                        const sdp::Description& later,
                                        const sdp::MediaSection& section) {
    const std::optional<std::string_view> mid = section.attribute("mid");
    const std::optional<std::string_view> ufrag = iceUfrag(later, section);
    if (!mid || !ufrag) {
        return nullptr;
    }
    for (const sdp::MediaSection& candidate : earlier.media) {
        if (candidate.attribute("mid") == mid && iceUfrag(earlier, candidate) == ufrag) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace

std::string withCandidatesOf(std::string_view earlier, std::string_view sdp) {
    sdp::ParseResult previous = sdp::parse(earlier);
    sdp::ParseResult parsed = sdp::parse(sdp);
    if (!previous.ok() || !parsed.ok()) {
        return std::string(sdp);
    }
    sdp::Description& description = parsed.value();
    bool changed = false;
    for (sdp::MediaSection& section : description.media) {
        // Rejected sections need no address, and a section that lists candidates of its own must
        // not have old ones mixed in.
        if (section.port() == 0 || !section.candidates().empty()) {
            continue;
        }
        const sdp::MediaSection* same = sameIceSection(previous.value(), description, section);
        if (same == nullptr || same->candidates().empty()) {
            continue;
        }
        // The values belong to the earlier description, so adding attributes to this section does
        // not disturb the loop.
        for (std::string_view value : same->candidates()) {
            section.addAttribute("candidate", value);
        }
        if (same->endOfCandidates()) {
            section.addAttribute("end-of-candidates");
        }
        changed = true;
    }
    return changed ? sdp::write(description) : std::string(sdp);
}

std::string withDefaultCandidates(std::string_view sdp) {
    sdp::ParseResult parsed = sdp::parse(sdp);
    if (!parsed.ok()) {
        return std::string(sdp);
    }
    sdp::Description& description = parsed.value();
    bool changed = false;
    for (sdp::MediaSection& section : description.media) {
        if (section.port() == 0) {
            continue;
        }
        if (const std::optional<Candidate> candidate = defaultCandidate(section)) {
            section.setPort(candidate->port);
            // The address type in the c= line has to agree with the address, so it is derived from
            // the same colon test that reachRank uses.
            const bool ipv6 = candidate->address.find(':') != std::string::npos;
            section.setConnection({"IN", ipv6 ? "IP6" : "IP4", candidate->address});
            changed = true;
        }
    }
    return changed ? sdp::write(description) : std::string(sdp);
}

}  // namespace ortane
