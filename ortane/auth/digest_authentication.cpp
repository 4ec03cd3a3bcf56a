/*
 * Computes the answer to one digest challenge and writes it as a header value. authenticate first
 * checks the challenge and the credentials, then picks a qop, counts the nonce, stores the values
 * it will use and hashes them into response_. toString only formats those stored members, so it
 * needs a successful authenticate before it. A refused challenge returns before any stored value
 * but malformedChallenge_ changes, so the accessors then still show the previous answer.
 */
#include "ortane/auth/digest_authentication.h"

#include <algorithm>
#include <cstdio>

#include "ortane/base/digests.h"
#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "ortane/base/random_tokens.h"

namespace ortane {
namespace {

// One past the largest number that eight hex digits can show, ffffffff; countNonce starts again at
// 1 instead of reaching it.
constexpr std::uint64_t kNonceCountLimit = std::uint64_t{1} << 32;

bool offers(const std::vector<std::string>& qop, std::string_view option) {
    return std::ranges::find(qop, option) != qop.end();
}

// The buffer holds eight digits and the terminating zero, so the number must stay below
// kNonceCountLimit; 10 gives "0000000a".
std::string eightHexDigits(std::uint64_t number) {
    char text[9];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(number));
    return text;
}

// A quoted-string of RFC 3261 section 25.1: backslash and double quote escaped.
std::string quoted(std::string_view value) {
    std::string text = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

// A2 is "method:uri", and for auth-int also ":" and the hash of the body, made with the same
// algorithm as the rest. An unset qop compares unequal to "auth-int" and so takes the short form.
std::string digestA2(const DigestInput& input) {
    std::string a2 = input.method + ":" + input.uri;
    if (input.qop == "auth-int") {
        a2 += ":" + digestHash(input.algorithm, input.body);
    }
    return a2;
}

}  // namespace

// The names are compared case-sensitively and anything else throws, so authenticate checks the
// algorithm with isSupportedDigestAlgorithm before it gets here.
std::string digestHash(std::string_view algorithm, std::string_view text) {
    if (algorithm == "MD5") {
        return calculateMD5(text);
    }
    if (algorithm == "SHA-256") {
        return calculateSHA256(text);
    }
    throw TypeError("unsupported digest algorithm: " + std::string(algorithm));
}

std::string digestHa1(std::string_view algorithm, std::string_view username, std::string_view realm,
                      std::string_view password) {
    return digestHash(
        algorithm, std::string(username) + ":" + std::string(realm) + ":" + std::string(password));
}

// With a qop, the nonce count, client nonce and qop are hashed between the nonce and HA2. They
// must be the same text that toString sends, or the server computes a different digest.
std::string digestResponse(const DigestInput& input) {
    const std::string ha2 = digestHash(input.algorithm, digestA2(input));
    if (input.qop) {
        return digestHash(input.algorithm, input.ha1 + ":" + input.nonce + ":" + input.nc + ":" +
                                               input.cnonce + ":" + *input.qop + ":" + ha2);
    }
    return digestHash(input.algorithm, input.ha1 + ":" + input.nonce + ":" + ha2);
}

DigestAuthentication::DigestAuthentication(Credentials credentials, RandomSource& random,
                                           Logger& logger)
    : random_(random), logger_(logger), credentials_(std::move(credentials)) {}

bool DigestAuthentication::fail(std::string_view reason) {
    logger_.e("authenticate() | " + std::string(reason));
    return false;
}

bool DigestAuthentication::failOnChallenge(std::string_view reason) {
    malformedChallenge_ = std::string(reason);
    return fail(reason);
}

bool DigestAuthentication::authenticate(SipMethod method, const Challenge& challenge,
                                        const std::optional<URI>& ruri, std::string_view body) {
    // Cleared first, so that a later failure of the credentials does not leave the reason of an
    // earlier bad challenge behind.
    malformedChallenge_.reset();
    const std::string algorithm = challenge.algorithm.value_or("MD5");
    if (!isSupportedDigestAlgorithm(algorithm)) {
        return failOnChallenge(
            "challenge with Digest algorithm different than \"MD5\" or \"SHA-256\", "
            "authentication aborted");
    }
    if (!challenge.nonce) {
        return failOnChallenge("challenge without Digest nonce, authentication aborted");
    }
    if (!challenge.realm) {
        return failOnChallenge("challenge without Digest realm, authentication aborted");
    }
    const std::string& realm = *challenge.realm;
    // A password wins over a stored HA1, because it can produce an HA1 for whatever realm and
    // algorithm the challenge names. A stored HA1 already has both hashed into it, so it is usable
    // only when both match.
    if (!credentials_.password) {
        if (!credentials_.ha1) {
            return fail("no plain SIP password nor ha1 provided, authentication aborted");
        }
        // An unset stored realm compares unequal to every string, so an HA1 without its realm is
        // refused too.
        if (credentials_.realm != realm) {
            return fail(
                "no plain SIP password, and stored \"realm\" does not match the given \"realm\", "
                "cannot authenticate [stored:\"" +
                credentials_.realm.value_or("") + "\", given:\"" + realm + "\"]");
        }
        if (credentials_.ha1_algorithm.value_or("MD5") != algorithm) {
            return fail("no plain SIP password, and the stored ha1 is not for the \"" + algorithm +
                        "\" algorithm, cannot authenticate");
        }
    }
    // This check comes last because chooseQop writes qop_ when it succeeds; placed earlier, a
    // later refusal would leave a new qop beside the old response.
    if (!chooseQop(challenge.qop)) {
        return failOnChallenge(
            "challenge without Digest qop different than \"auth\" or \"auth-int\", "
            "authentication aborted");
    }

    // Must run before nonce_ is overwritten below: it compares the new nonce with the old one to
    // tell a reuse from a fresh nonce.
    countNonce(*challenge.nonce);
    algorithm_ = algorithm;
    realm_ = realm;
    nonce_ = *challenge.nonce;
    opaque_ = challenge.opaque;
    stale_ = challenge.stale;
    method_ = method;
    uri_ = ruri ? ruri->toString() : "";
    cnonce_ = createRandomToken(random_, kCnonceLength);
    // A missing user name is hashed as empty text, and toString writes it as empty too, so both
    // sides agree.
    ha1_ = credentials_.password ? digestHa1(algorithm_, credentials_.username.value_or(""), realm_,
                                             *credentials_.password)
                                 : *credentials_.ha1;

    const DigestInput input{
        .algorithm = algorithm_,
        .ha1 = ha1_,
        .nonce = nonce_,
        .method = std::string(SipMethodHelper::getName(method_)),
        .uri = uri_,
        .qop = qop_,
        .nc = ncHex_,
        .cnonce = cnonce_,
        .body = std::string(body),
    };
    logger_.d("authenticate() | using qop=" + qop_.value_or("null") + " [a2:" + digestA2(input) +
              "]");
    response_ = digestResponse(input);
    logger_.d("authenticate() | response generated");
    return true;
}

// Prefers auth-int whatever the order of the offer: {"auth", "auth-int"} gives "auth-int". An
// empty offer clears qop_ and still succeeds, which selects the digest form without nc and cnonce.
// On false, qop_ keeps its old value.
bool DigestAuthentication::chooseQop(const std::vector<std::string>& offered) {
    if (offered.empty()) {
        qop_.reset();
    } else if (offers(offered, "auth-int")) {
        qop_ = "auth-int";
    } else if (offers(offered, "auth")) {
        qop_ = "auth";
    } else {
        return false;
    }
    return true;
}

void DigestAuthentication::countNonce(const std::string& nonce) {
    // The nonce count says how often this nonce has been used (RFC 7616 section 3.4).
    if (nonce != nonce_) {
        nc_ = 0;
    }
    // A fresh nonce goes from 0 to 1 and is sent as "00000001"; the second use gives "00000002".
    // After ffffffff the next value would need nine digits, so the count returns to 1.
    nc_ = nc_ + 1 >= kNonceCountLimit ? 1 : nc_ + 1;
    ncHex_ = eightHexDigits(nc_);
}

std::string DigestAuthentication::toString() const {
    std::string text = "Digest algorithm=" + algorithm_;
    text += ", username=" + quoted(credentials_.username.value_or(""));
    text += ", realm=" + quoted(realm_);
    text += ", nonce=" + quoted(nonce_);
    text += ", uri=" + quoted(uri_);
    text += ", response=" + quoted(response_);
    if (opaque_) {
        text += ", opaque=" + quoted(*opaque_);
    }
    // cnonce and nc are sent only along with a qop, since digestResponse leaves them out of the
    // hash otherwise. qop and nc are written without quotes, unlike cnonce.
    if (qop_) {
        text += ", qop=" + *qop_;
        text += ", cnonce=" + quoted(cnonce_);
        text += ", nc=" + ncHex_;
    }
    if (stale_) {
        text += std::string(", stale=") + (*stale_ ? "true" : "false");
    }
    return text;
}

}  // namespace ortane
