/*
 * Reads the challenges out of a response and picks the one to answer. readChallenges has the
 * message parse each header field of the given name and copies the digest parameters into
 * Challenge values; chooseChallenge then applies the same conditions that
 * DigestAuthentication::authenticate checks on a challenge.
 */
#include "ortane/auth/digest_challenge.h"

#include <algorithm>

#include "ortane/grammar/parsed_data.h"
#include "ortane/message/incoming_message.h"

namespace ortane {
namespace {

// An empty list counts as answerable, because chooseQop then uses the form without qop. Keep the
// two in step, or a challenge could be chosen here and refused there.
bool offersAnswerableQop(const std::vector<std::string>& qop) {
    return qop.empty() || std::ranges::find(qop, "auth") != qop.end() ||
           std::ranges::find(qop, "auth-int") != qop.end();
}

}  // namespace

Challenge Challenge::fromParsedData(const ParsedData& parsed) {
    const RareParsedFields& digest = parsed.rare();
    return Challenge{
        .algorithm = digest.algorithm,
        .realm = digest.realm,
        .nonce = digest.nonce,
        .opaque = digest.opaque,
        .stale = digest.stale,
        .qop = digest.qop,
    };
}

bool isSupportedDigestAlgorithm(const std::optional<std::string>& algorithm) {
    return !algorithm || *algorithm == "MD5" || *algorithm == "SHA-256";
}

std::vector<Challenge> readChallenges(IncomingMessage& response, std::string_view headerName) {
    std::vector<Challenge> challenges;
    std::size_t index = 0;
    std::size_t count = response.getHeaders(headerName).size();
    while (index < count) {
        const std::optional<GrammarValue> value = response.parseHeader(headerName, index);
        if (!value) {
            const std::size_t remaining = response.getHeaders(headerName).size();
            // With three fields where the second is dropped, count becomes 2 and index stays 1,
            // which now names the former third field. If nothing was dropped, index has to advance
            // or the loop would not end.
            if (remaining < count) {
                // The message dropped the field it could not parse; the next one moved up.
                count = remaining;
            } else {
                ++index;
            }
            continue;
        }
        if (const std::shared_ptr<ParsedData> parsed = value->asParsedData()) {
            challenges.push_back(Challenge::fromParsedData(*parsed));
        }
        ++index;
    }
    return challenges;
}

std::optional<Challenge> chooseChallenge(const std::vector<Challenge>& challenges) {
    for (const Challenge& challenge : challenges) {
        // An unsuitable challenge is passed over, so a SHA-512 one listed first does not hide an
        // MD5 one behind it.
        if (challenge.realm && challenge.nonce && isSupportedDigestAlgorithm(challenge.algorithm) &&
            offersAnswerableQop(challenge.qop)) {
            return challenge;
        }
    }
    return std::nullopt;
}

}  // namespace ortane
