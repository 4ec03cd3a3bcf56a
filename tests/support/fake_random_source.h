/*
 * Gives tests control over random bytes while keeping every run repeatable. fillBytes() draws each
 * byte from the front of the queue and turns to the generator once the queue is empty, so one fill
 * can mix both.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "ortane/base/random_source.h"

namespace ortane::testing {

// A repeatable RandomSource: hands out queued bytes first, then a fixed pseudo-random stream.
class FakeRandomSource final : public RandomSource {
public:
    // Equal seeds give equal streams, whatever was queued, because queued bytes do not advance the
    // state.
    explicit FakeRandomSource(std::uint64_t seed = 1) : state_(seed) {}

    void queueBytes(const std::vector<std::uint8_t>& bytes) {
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    }

    // Queues `value` so that the next nextUint64() returns it.
    void queueUint64(std::uint64_t value) {
        // The most significant byte goes first: 0x0102030405060708 is queued as 01, 02, up to 08.
        // The value lines up with the next read only if no earlier bytes are still queued.
        for (int shift = 56; shift >= 0; shift -= 8) {
            queued_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    void fillBytes(std::span<std::uint8_t> out) override {
        for (std::uint8_t& byte : out) {
            byte = nextByte();
        }
    }

private:
    std::uint8_t nextByte() {
        if (!queued_.empty()) {
            const std::uint8_t byte = queued_.front();
            queued_.pop_front();
            return byte;
        }
        // splitmix64
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Only the low byte of each 64-bit result is used, so the state advances once per
        // generated byte.
        return static_cast<std::uint8_t>(z ^ (z >> 31));
    }

    std::deque<std::uint8_t> queued_;
    std::uint64_t state_;
};

}  // namespace ortane::testing
