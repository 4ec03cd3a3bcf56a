#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ortane::grammar {

using ExpectationSetId = std::uint16_t;

// The expectation sets recorded at the furthest failure, each once, in the order they came. A
// parse records a handful there, so they are kept in place; only an unusual number of them
// moves to the heap.
class ExpectedSets {
public:
    void clear() {
        count_ = 0;
        spilled_.clear();
    }

    // The same as clear() and addOnce(set).
    void restartWith(ExpectationSetId set) {
        if (!spilled_.empty()) {
            spilled_.clear();
        }
        in_place_[0] = set;
        count_ = 1;
    }

    void addOnce(ExpectationSetId set) {
        std::span<const ExpectationSetId> known = ids();
        if (std::find(known.begin(), known.end(), set) != known.end()) {
            return;
        }
        if (spilled_.empty() && count_ < kInPlace) {
            in_place_[count_++] = set;
            return;
        }
        if (spilled_.empty()) {
            spilled_.assign(in_place_.begin(), in_place_.end());
        }
        spilled_.push_back(set);
    }

    std::span<const ExpectationSetId> ids() const {
        if (!spilled_.empty()) {
            return spilled_;
        }
        return {in_place_.data(), count_};
    }

private:
    static constexpr std::size_t kInPlace = 12;

    std::array<ExpectationSetId, kInPlace> in_place_{};
    std::size_t count_ = 0;
    std::vector<ExpectationSetId> spilled_;
};

}  // namespace ortane::grammar
