/*
 * Stores rule results in a linearly probed table whose size is zero or a power of two. Growing
 * before more than half the slots are used guarantees that a probe ends. A later store or clear
 * can invalidate a pointer from find.
 */
#include "ortane/grammar/memo_table.h"

namespace ortane::grammar {

const MemoTable::Entry* MemoTable::find(std::uint16_t rule, int position) const {
    if (slots_.empty()) {
        return nullptr;
    }
    const Slot& slot = slots_[slotFor(keyOf(rule, position))];
    return slot.key == 0 ? nullptr : &slot.entry;
}

void MemoTable::store(std::uint16_t rule, int position, Entry entry) {
    // 64 slots take 32 entries; the next store doubles them.
    if ((used_ + 1) * 2 > slots_.size()) {
        grow();
    }
    std::uint64_t key = keyOf(rule, position);
    Slot& slot = slots_[slotFor(key)];
    if (slot.key == 0) {
        slot.key = key;
        ++used_;
    }
    slot.entry = std::move(entry);
}

void MemoTable::clear() {
    slots_.clear();
    used_ = 0;
}

// The table must not be empty, or the mask would wrap.
std::size_t MemoTable::slotFor(std::uint64_t key) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 17) & mask;
    while (slots_[slot].key != 0 && slots_[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void MemoTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    // Entries are placed anew, because the wider mask can change their slots.
    for (Slot& slot : old) {
        if (slot.key != 0) {
            slots_[slotFor(slot.key)] = std::move(slot);
        }
    }
}

}  // namespace ortane::grammar
