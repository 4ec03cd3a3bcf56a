#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ortane {

// The stack's source of randomness. Tags, Call-IDs, branches and nonces come from it, so the
// production source must be cryptographically secure; tests inject a deterministic one.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    virtual void fillBytes(std::span<std::uint8_t> out) = 0;

    std::uint64_t nextUint64();
    // Uniform in [0, bound); bound must be > 0.
    std::uint64_t uniformBelow(std::uint64_t bound);
    // Uniform in [0, 1), 53 random bits.
    double nextDouble();
};

// Draws from the operating system's CSPRNG through OpenSSL. Throws std::runtime_error when the
// generator cannot deliver, rather than hand out weak values.
class SecureRandomSource final : public RandomSource {
public:
    void fillBytes(std::span<std::uint8_t> out) override;
};

}  // namespace ortane
