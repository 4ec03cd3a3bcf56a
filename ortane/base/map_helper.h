#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ortane {

class MapValue;

// A map from text keys to values, kept in the order the keys were first set.
class ValueMap {
public:
    using Entry = std::pair<std::string, MapValue>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // Null when the key is absent.
    MapValue* find(std::string_view key);
    const MapValue* find(std::string_view key) const;
    // Replaces the value of a key in its place, or appends the key.
    void set(std::string key, MapValue value);

    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const ValueMap& other) const;

private:
    std::vector<Entry> entries_;
};

// One value of a ValueMap: none, a truth value, a number, a text or a nested map.
class MapValue {
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, ValueMap>;

    MapValue() = default;
    MapValue(bool value) : v(value) {}
    MapValue(int value) : v(std::int64_t{value}) {}
    MapValue(std::int64_t value) : v(value) {}
    MapValue(double value) : v(value) {}
    MapValue(const char* value) : v(std::string(value)) {}
    MapValue(std::string value) : v(std::move(value)) {}
    MapValue(ValueMap value) : v(std::move(value)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    ValueMap* asMap() { return std::get_if<ValueMap>(&v); }
    const ValueMap* asMap() const { return std::get_if<ValueMap>(&v); }

    bool operator==(const MapValue& other) const { return v == other.v; }

    Variant v;
};

struct MapHelper {
    // Merges `custom` into `base` in place and returns `base`: every key of `custom`, in its
    // order, takes the custom value, except that where both values are maps the two are merged
    // the same way, so custom values win at every depth and keys only in `base` stay. A none
    // value in `custom` is a fault of the caller: TypeError, with `base` merged up to that key.
    static ValueMap& merge(ValueMap& base, const ValueMap& custom);
};

}  // namespace ortane
