#pragma once

#include <QHash>
#include <iterator>
#include <list>
#include <optional>
#include <utility>

namespace nembra {

// A map that remembers an order of its keys: insertion puts a key last, `touch` moves it last,
// and `popFront` removes the first. For bounded caches evicted from the front.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    qsizetype size() const { return index_.size(); }
    bool isEmpty() const { return index_.isEmpty(); }
    bool contains(const K& key) const { return index_.contains(key); }

    V* find(const K& key) {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found.value()->second;
    }
    const V* find(const K& key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found.value()->second;
    }

    // Stores the value last, in place of any earlier entry of the key.
    V& put(const K& key, V value) {
        remove(key);
        entries_.emplace_back(key, std::move(value));
        index_.insert(key, std::prev(entries_.end()));
        return entries_.back().second;
    }
    // Moves the key's entry last; false when absent.
    bool touch(const K& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return false;
        }
        entries_.splice(entries_.end(), entries_, found.value());
        return true;
    }
    std::optional<V> take(const K& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return std::nullopt;
        }
        V value = std::move(found.value()->second);
        entries_.erase(found.value());
        index_.erase(found);
        return value;
    }
    void remove(const K& key) { static_cast<void>(take(key)); }
    const Entry& front() const { return entries_.front(); }
    Entry popFront() {
        Entry first = std::move(entries_.front());
        index_.remove(first.first);
        entries_.pop_front();
        return first;
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }

    // First to last.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::list<Entry> entries_;
    QHash<K, typename std::list<Entry>::iterator> index_;
};

}  // namespace nembra
