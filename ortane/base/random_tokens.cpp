/*
 * Makes the random texts and numbers of the stack from a RandomSource that the caller passes in.
 * Nothing is kept between calls, so a deterministic source gives repeatable identifiers.
 */
#include "ortane/base/random_tokens.h"

#include <array>
#include <cstdint>

namespace ortane {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr std::string_view kTokenAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string createRandomToken(RandomSource& random, std::size_t length) {
    std::string token;
    token.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // uniformBelow keeps the 36 characters equally likely; a plain remainder of a random byte
        // would favour the first ones.
        token += kTokenAlphabet[random.uniformBelow(kTokenAlphabet.size())];
    }
    return token;
}

std::string newTag(RandomSource& random) {
    return createRandomToken(random, 10);
}

std::string newUUID(RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    random.fillBytes(bytes);
    // The high four bits are replaced: 0xFF becomes 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes group the 32 digits as 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHexLower[bytes[i] >> 4];
        text += kHexLower[bytes[i] & 0x0F];
    }
    return text;
}

std::string newBranch(RandomSource& random) {
    return "z9hG4bK" + std::to_string(random.nextUint64());
}

std::string newInviteBranch(RandomSource& random) {
    return newBranch(random) + "0000000";
}

std::int64_t Math::random(RandomSource& source) {
    return static_cast<std::int64_t>(source.uniformBelow(2147483647));
}

double Math::randomDouble(RandomSource& source) {
    return source.nextDouble();
}

}  // namespace ortane
