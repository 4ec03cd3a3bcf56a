#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/lazy_box.h"
#include "ortane/grammar/name_addr_header.h"
#include "ortane/grammar/uri.h"

namespace ortane {

// A parameter value kept by the parse: none, a text, an integer (a URI's ttl) or a host value
// (a generic parameter written as an IPv6 reference).
using ParamValue = std::variant<std::monostate, std::string, std::int64_t, HostValue>;

// The value's text form: none stays none, an integer becomes decimal, a host gives its host text.
std::optional<std::string> paramText(const ParamValue& value);
// The same, moving a text out of the value.
std::optional<std::string> paramText(ParamValue&& value);

// Names in the order each first appeared; setting a name again replaces its value in place.
// A map that grows past a few names also keeps a hash index, so that filling it stays linear
// in the number of names however many a message carries.
template <typename Value>
class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    void set(std::string name, Value value) {
        if (Value* existing = find(name)) {
            *existing = std::move(value);
        } else {
            append(std::move(name), std::move(value));
        }
    }
    Value& getOrAdd(std::string_view name) {
        if (Value* existing = find(name)) {
            return *existing;
        }
        return append(std::string(name), Value{});
    }
    Value* find(std::string_view name) {
        if (!index_.empty()) {
            auto found = index_.find(name);
            return found == index_.end() ? nullptr : &entries_[found->second].second;
        }
        for (auto& [key, value] : entries_) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    }
    const Value* find(std::string_view name) const {
        return const_cast<OrderedMap*>(this)->find(name);
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    void reserve(std::size_t count) { entries_.reserve(count); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // For taking the entries over before a clear(); a name changed here must stay unique.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    // The entries in order; the index follows from them.
    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    // Most maps hold a handful of names, which a scan finds fastest.
    static constexpr std::size_t kTypicalCount = 4;
    static constexpr std::size_t kIndexedFrom = 16;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    Value& append(std::string name, Value value) {
        if (entries_.capacity() == 0) {
            entries_.reserve(kTypicalCount);
        }
        if (!index_.empty()) {
            index_.emplace(name, entries_.size());
        }
        Value& added = entries_.emplace_back(std::move(name), std::move(value)).second;
        if (index_.empty() && entries_.size() == kIndexedFrom) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                index_.emplace(entries_[i].first, i);
            }
        }
        return added;
    }

    std::vector<Entry> entries_;
    // Name to position, once the map holds kIndexedFrom names; empty before.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

// The parameters as texts, in order; their names stay distinct.
ParameterList parameterListOf(const OrderedMap<ParamValue>& params);
// The same, moving the texts out of the map.
ParameterList parameterListOf(OrderedMap<ParamValue>&& params);

// One element of a comma-separated name-address header (Contact, Record-Route).
struct MultiHeaderEntry {
    // Where the element's text lies in the text that was parsed; the record keeps no copy.
    std::size_t raw_start = 0;
    std::size_t raw_length = 0;
    // Null when the value could not be built. Shared so the message can keep it as it is.
    std::shared_ptr<const NameAddrHeader> parsed;

    // The element's text, given the text that was parsed.
    std::string_view rawIn(std::string_view parsed_text) const {
        return parsed_text.substr(raw_start, raw_length);
    }

    // Compares the values, not where they are kept.
    bool operator==(const MultiHeaderEntry& other) const {
        if (raw_start != other.raw_start || raw_length != other.raw_length ||
            !parsed != !other.parsed) {
            return false;
        }
        return !parsed || *parsed == *other.parsed;
    }
};

// The fields that only a few rules set (digest challenges, Replaces, Subscription-State, instance
// ids, URI passwords and headers): they are kept apart so that the record of a common header stays
// small.
struct RareParsedFields {
    std::optional<std::string> algorithm;
    std::optional<std::string> realm;
    std::optional<std::string> nonce;
    std::optional<std::string> opaque;
    std::optional<bool> stale;
    std::vector<std::string> qop;
    OrderedMap<ParamValue> auth_params;
    std::optional<std::string> to_tag;
    std::optional<std::string> from_tag;
    std::optional<std::string> uuid;
    std::optional<std::string> password;               // of a URI
    OrderedMap<std::vector<std::string>> uri_headers;  // lower-cased names
    // Has no empty value: reading it (call_id.value()) before a rule set it throws.
    std::optional<std::string> call_id;
    std::optional<std::string> state;   // Subscription-State
    std::optional<std::string> reason;  // Subscription-State

    bool operator==(const RareParsedFields&) const = default;
};

// The record that rule actions fill while a text is parsed. Stores of a rule that later fails
// stay. A collection that a rule "sets to none" is emptied.
class ParsedData {
public:
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    std::optional<std::string> host_type;
    std::optional<std::int64_t> cseq;
    std::optional<std::string> method_str;
    std::optional<std::string> reason_phrase;
    std::optional<URI> uri;
    OrderedMap<ParamValue> uri_params;  // lower-cased names
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::int64_t> status_code;
    OrderedMap<ParamValue> params;  // lower-cased names
    std::vector<MultiHeaderEntry> multi_header;
    std::optional<std::string> display_name;
    std::optional<std::string> protocol;
    std::optional<std::int64_t> expires;
    std::optional<std::string> refresher;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<std::string> event;
    // Set by a host stored as written (it may hold capitals) since the address fields were last
    // cleared; unset, every host stored since then was lower-cased already.
    bool host_may_have_capitals = false;

    // Made on the first write; a record without them reads them all as none or empty.
    RareParsedFields& rare() { return rare_.get(); }
    const RareParsedFields& rare() const { return rare_.get(); }
    // Null until the first write.
    RareParsedFields* rareIfMade() { return rare_.getIfMade(); }

    // The SipMethod of method_str; none for none or a name that is no member.
    std::optional<SipMethod> method() const;

    void setHost(std::string value) {
        host = std::move(value);
        host_may_have_capitals = true;
    }
    void setHostType(std::string value) { host_type = std::move(value); }
    // Empties the fields a URI is built from (scheme, user, host, its kind, port), so that the
    // next address in the same text starts from none.
    void clearAddressFields();

    bool operator==(const ParsedData&) const = default;

private:
    LazyBox<RareParsedFields> rare_;
};

}  // namespace ortane
