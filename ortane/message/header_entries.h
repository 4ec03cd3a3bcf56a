#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ortane/grammar/grammar_value.h"

namespace ortane {

// One occurrence of a header: its trimmed value text and, once parsed, the rule's value. The text
// belongs to the message that holds the entry (its received text or a value set on it).
struct HeaderEntry {
    std::string_view raw;
    std::optional<GrammarValue> parsed;
};

// The entries of one header name in arrival order. Most names occur once, so the first entry is
// kept in place and only further ones go to the heap.
class HeaderEntries {
public:
    template <typename Owner, typename Entry>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = HeaderEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = Entry*;
        using reference = Entry&;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t index) : owner_(owner), index_(index) {}

        reference operator*() const { return (*owner_)[index_]; }
        pointer operator->() const { return &(*owner_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        Owner* owner_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = Iterator<HeaderEntries, HeaderEntry>;
    using const_iterator = Iterator<const HeaderEntries, const HeaderEntry>;

    // Written out rather than defaulted: a value-initialised HeaderEntries (as a new map entry is)
    // would otherwise have all its bytes zeroed before the members are set.
    HeaderEntries() {}  // NOLINT(modernize-use-equals-default)

    std::size_t size() const { return has_first_ ? rest_.size() + 1 : 0; }
    bool empty() const { return !has_first_; }

    HeaderEntry& operator[](std::size_t index) { return index == 0 ? first_ : rest_[index - 1]; }
    const HeaderEntry& operator[](std::size_t index) const {
        return index == 0 ? first_ : rest_[index - 1];
    }
    HeaderEntry& front() { return first_; }
    const HeaderEntry& front() const { return first_; }
    HeaderEntry& back() { return rest_.empty() ? first_ : rest_.back(); }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Appends an unparsed entry and returns it.
    HeaderEntry& emplace_back(std::string_view raw) {
        HeaderEntry& entry = has_first_ ? rest_.emplace_back() : first_;
        has_first_ = true;
        entry.raw = raw;
        return entry;
    }
    void clear() {
        first_ = {};
        rest_.clear();
        has_first_ = false;
    }
    // Removes the entry at `index`; the later ones move up.
    void eraseAt(std::size_t index) {
        if (index > 0) {
            rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(index - 1));
            return;
        }
        if (rest_.empty()) {
            clear();
            return;
        }
        first_ = std::move(rest_.front());
        rest_.erase(rest_.begin());
    }

private:
    HeaderEntry first_;
    std::vector<HeaderEntry> rest_;
    bool has_first_ = false;
};

// Header names to their entries, names in the order each first appeared. Most names are stored
// once and looked up before they are stored, so a word with one bit per kind of name (its length
// and its first and last bytes) answers most "absent" lookups without a scan.
class HeaderMap {
public:
    using Entry = std::pair<std::string, HeaderEntries>;

    HeaderEntries* find(std::string_view name) {
        if ((kinds_present_ & kindBit(name)) == 0) {
            return nullptr;
        }
        for (auto& [key, entries] : entries_) {
            if (key == name) {
                return &entries;
            }
        }
        return nullptr;
    }
    const HeaderEntries* find(std::string_view name) const {
        return const_cast<HeaderMap*>(this)->find(name);
    }
    HeaderEntries& getOrAdd(std::string_view name) {
        if (HeaderEntries* existing = find(name)) {
            return *existing;
        }
        kinds_present_ |= kindBit(name);
        return entries_
            .emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::tuple<>{})
            .second;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void reserve(std::size_t count) { entries_.reserve(count); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    static std::uint64_t kindBit(std::string_view name) {
        if (name.empty()) {
            return 1;
        }
        const auto first = static_cast<unsigned char>(name.front());
        const auto last = static_cast<unsigned char>(name.back());
        constexpr std::size_t kBits = 64;
        return std::uint64_t{1} << ((first ^ last ^ (name.size() * 5)) % kBits);
    }

    std::vector<Entry> entries_;
    std::uint64_t kinds_present_ = 0;  // the kindBit of every stored name
};

}  // namespace ortane
