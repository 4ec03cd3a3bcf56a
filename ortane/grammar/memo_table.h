#pragma once

#include <cstdint>
#include <vector>

#include "ortane/grammar/grammar_value.h"

namespace ortane::grammar {

// The memo of one parse: what a rule gave when started at a position, keyed by (rule, start
// position) in one flat open-addressing table that is allocated only once something is stored.
class MemoTable {
public:
    struct Entry {
        GrammarValue value;
        int end = 0;
        bool success = false;
        bool has_value = true;  // false: stored by a call that asked for no value
    };

    const Entry* find(std::uint16_t rule, int position) const;
    void store(std::uint16_t rule, int position, Entry entry);
    void clear();

private:
    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        Entry entry;
    };
    static std::uint64_t keyOf(std::uint16_t rule, int position) {
        return (std::uint64_t{rule} << 32 | static_cast<std::uint32_t>(position)) + 1;
    }
    std::size_t slotFor(std::uint64_t key) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace ortane::grammar
