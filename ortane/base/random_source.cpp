/*
 * Builds integers and doubles on the bytes that fillBytes delivers. uniformBelow and nextDouble
 * both draw through nextUint64, so a source that overrides fillBytes alone decides the whole
 * sequence of values.
 */
#include "ortane/base/random_source.h"

#include <openssl/rand.h>

#include <array>
#include <climits>
#include <limits>
#include <stdexcept>

namespace ortane {

std::uint64_t RandomSource::nextUint64() {
    std::array<std::uint8_t, 8> bytes{};
    fillBytes(bytes);
    std::uint64_t value = 0;
    // The first byte becomes the most significant, whatever the machine's byte order.
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

std::uint64_t RandomSource::uniformBelow(std::uint64_t bound) {
    if (bound == 0) {
        throw std::invalid_argument("uniformBelow: bound must be positive");
    }
    // Reject the top partial block so that every remainder is equally likely.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % bound;
    for (;;) {
        std::uint64_t value = nextUint64();
        // With bound 10 the limit is 18446744073709551610, so the six highest values are drawn
        // again.
        if (value < limit) {
            return value % bound;
        }
    }
}

double RandomSource::nextDouble() {
    // A double holds 53 bits exactly, so the largest result is 1 - 2^-53.
    return static_cast<double>(nextUint64() >> 11) * 0x1.0p-53;
}

void SecureRandomSource::fillBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // RAND_bytes takes an int length, so larger spans are filled in several calls.
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            throw std::runtime_error("secure random generator failed");
        }
        done += chunk;
    }
}

}  // namespace ortane
