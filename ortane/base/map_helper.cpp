/*
 * Stores entries in a vector searched from the front, which preserves the order of first setting,
 * and merges one such map into another. The merge recurses into nested maps and writes other
 * values through set().
 */
#include "ortane/base/map_helper.h"

#include <algorithm>

#include "ortane/base/exceptions.h"

namespace ortane {

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // A repeated key keeps its first position but takes the last value.
    for (const Entry& entry : entries) {
        set(entry.first, entry.second);
    }
}

// The pointer may dangle once set() appends a key, since the vector can move its entries.
MapValue* ValueMap::find(std::string_view key) {
    auto found = std::ranges::find(entries_, key, &Entry::first);
    return found == entries_.end() ? nullptr : &found->second;
}

const MapValue* ValueMap::find(std::string_view key) const {
    auto found = std::ranges::find(entries_, key, &Entry::first);
    return found == entries_.end() ? nullptr : &found->second;
}

void ValueMap::set(std::string key, MapValue value) {
    if (MapValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool ValueMap::operator==(const ValueMap& other) const {
    return entries_ == other.entries_;
}

ValueMap& MapHelper::merge(ValueMap& base, const ValueMap& custom) {
    for (const auto& [key, value] : custom.entries()) {
        if (value.isNone()) {
            throw TypeError("MapHelper.merge: the value of \"" + key + "\" is none");
        }
        MapValue* existing = base.find(key);
        const ValueMap* customMap = value.asMap();
        // Merging {a: {x: 5}} into {a: {x: 1, y: 2}} gives {a: {x: 5, y: 2}}, while {a: 7}
        // replaces the nested map.
        if (existing != nullptr && customMap != nullptr && existing->asMap() != nullptr) {
            merge(*existing->asMap(), *customMap);
        } else {
            base.set(key, value);
        }
    }
    return base;
}

}  // namespace ortane
