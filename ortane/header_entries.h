#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

    std::size_t size() const { return has_first_ ? rest_.size() + 1 : 0; }
    bool empty() const { return !has_first_; }

    HeaderEntry& operator[](std::size_t index) { return index == 0 ? first_ : rest_[index - 1]; }
    const HeaderEntry& operator[](std::size_t index) const {
        return index == 0 ? first_ : rest_[index - 1];
    }
    HeaderEntry& front() { return first_; }
    const HeaderEntry& front() const { return first_; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(HeaderEntry entry) {
        if (has_first_) {
            rest_.push_back(std::move(entry));
        } else {
            first_ = std::move(entry);
            has_first_ = true;
        }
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

}  // namespace ortane
