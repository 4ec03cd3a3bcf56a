#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/auth/digest_challenge.h"
#include "ortane/base/constants.h"
#include "ortane/grammar/uri.h"

namespace ortane {

class Logger;
class RandomSource;

// What the user agent knows to answer a challenge.
struct Credentials {
    std::optional<std::string> username;  // the authorization user
    std::optional<std::string> password;
    // The realm a stored HA1 belongs to.
    std::optional<std::string> realm;
    // A stored HA1 (lower-case hex), used when there is no password.
    std::optional<std::string> ha1;
    // The algorithm the stored HA1 was computed with; none means MD5.
    std::optional<std::string> ha1_algorithm;
};

// Lower-case hex digest of the text with "MD5" or "SHA-256"; the algorithm must be supported.
std::string digestHash(std::string_view algorithm, std::string_view text);

// HA1 = H(username ":" realm ":" password).
std::string digestHa1(std::string_view algorithm, std::string_view username, std::string_view realm,
                      std::string_view password);

// The inputs of a request-digest (RFC 2617 section 3.2.2, RFC 7616 section 3.4.1).
struct DigestInput {
    std::string algorithm = "MD5";
    std::string ha1;
    std::string nonce;
    std::string method;  // the method's name, "REGISTER"
    std::string uri;     // the digest-uri text
    // "auth", "auth-int" or none (the RFC 2069 form without nc and cnonce).
    std::optional<std::string> qop;
    std::string nc;  // 8 lower-case hex digits
    std::string cnonce;
    std::string body;  // hashed into A2 for "auth-int"
};

// The request-digest of the "response" parameter, lower-case hex.
std::string digestResponse(const DigestInput& input);

// Answers one digest challenge: computes the credentials of a request and writes the value of
// its Authorization or Proxy-Authorization header. One object serves one request and its
// authenticated re-sends; the nonce count restarts at 1 for every new nonce.
class DigestAuthentication {
public:
    // The client nonces come from `random`.
    DigestAuthentication(Credentials credentials, RandomSource& random, Logger& logger);

    // True when a request-digest was computed; false, with the reason logged at error level, when
    // the challenge cannot be answered. `body` is the request's body, hashed for qop auth-int.
    bool authenticate(SipMethod method, const Challenge& challenge, const std::optional<URI>& ruri,
                      std::string_view body = {});

    // "Digest algorithm=MD5, username="...", realm="...", ...": quoted values have their
    // backslashes and double quotes escaped.
    std::string toString() const;

    // The values of the last successful computation.
    const std::string& algorithm() const { return algorithm_; }
    const std::string& realm() const { return realm_; }
    const std::string& ha1() const { return ha1_; }
    const std::string& response() const { return response_; }
    const std::string& cnonce() const { return cnonce_; }
    const std::string& ncHex() const { return ncHex_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const Credentials& credentials() const { return credentials_; }
    // Why the last authenticate refused the challenge itself (an unsupported algorithm, no
    // nonce, no realm, no usable qop); none when it succeeded or the credentials were at fault.
    const std::optional<std::string>& malformedChallenge() const { return malformedChallenge_; }

    static constexpr std::size_t kCnonceLength = 12;

private:
    bool fail(std::string_view reason);
    bool failOnChallenge(std::string_view reason);
    bool chooseQop(const std::vector<std::string>& offered);
    void countNonce(const std::string& nonce);

    std::optional<std::string> malformedChallenge_;
    RandomSource& random_;
    Logger& logger_;
    std::string cnonce_;
    std::uint64_t nc_ = 0;
    std::string ncHex_ = "00000000";
    std::string algorithm_;
    std::string realm_;
    std::string nonce_;
    std::optional<std::string> opaque_;
    std::optional<bool> stale_;
    std::optional<std::string> qop_;
    SipMethod method_ = SipMethod::REGISTER;
    std::string uri_;
    std::string ha1_;
    std::string response_;
    const Credentials credentials_;
};

}  // namespace ortane
