#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortane {

class IncomingMessage;
class ParsedData;

// One WWW-Authenticate or Proxy-Authenticate challenge, as the challenge grammar reads it.
struct Challenge {
    std::optional<std::string> algorithm;  // upper-cased by the grammar: "MD5", "SHA-256", ...
    std::optional<std::string> realm;
    std::optional<std::string> nonce;
    std::optional<std::string> opaque;
    // None when the challenge had no stale parameter.
    std::optional<bool> stale;
    // The qop options offered, lower-cased; empty when none.
    std::vector<std::string> qop;

    static Challenge fromParsedData(const ParsedData& parsed);
};

// The digest algorithms this stack answers: "MD5" and "SHA-256".
bool isSupportedDigestAlgorithm(const std::optional<std::string>& algorithm);

// Every challenge of the response's header fields of that name ("www-authenticate" or
// "proxy-authenticate"), in message order. Fields that do not parse are left out.
std::vector<Challenge> readChallenges(IncomingMessage& response, std::string_view headerName);

// The first challenge, in the order the server sent them (its order of preference), that is a
// digest challenge with a realm, a nonce and an algorithm this stack supports (no algorithm means
// MD5); none when there is no such challenge.
std::optional<Challenge> chooseChallenge(const std::vector<Challenge>& challenges);

}  // namespace ortane
