/*
 * Hashes a text's bytes with OpenSSL and returns the digest as hexadecimal. Both public functions
 * share one helper and differ just in the algorithm they pass to it.
 */
#include "ortane/base/digests.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ortane {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

std::string hexText(const unsigned char* bytes, std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first and zeros kept, so byte 0x0F becomes "0f".
        text += kHexLower[bytes[i] >> 4];
        text += kHexLower[bytes[i] & 0x0F];
    }
    return text;
}

std::string digestHex(const EVP_MD* algorithm, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Either failure throws, so a caller cannot receive an empty or partial digest.
    if (algorithm == nullptr ||
        EVP_Digest(text.data(), text.size(), digest, &length, algorithm, nullptr) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    return hexText(digest, length);
}

}  // namespace

std::string calculateMD5(std::string_view text) {
    return digestHex(EVP_md5(), text);
}

std::string calculateSHA256(std::string_view text) {
    return digestHex(EVP_sha256(), text);
}

}  // namespace ortane
