#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ortane {

class URI;
class NameAddrHeader;
class ParsedData;

// The value the host rules give: the host text and its kind ("domain", "IPv4" or "IPv6").
struct HostValue {
    std::string host_type;
    std::string host;

    bool operator==(const HostValue&) const = default;
};

struct GrammarValue;
using GrammarList = std::vector<GrammarValue>;

// What a grammar rule gives: none, a text, a number, a truth value, a list of element values, a
// host value, or a built SIP value. Inside a parse a text may borrow from the input (a
// string_view); `detached` turns every borrowed text into an owned one. The rarely read host
// value lives on the heap, so that a value is no larger than a text: parse lists and memo
// entries hold many of them.
struct GrammarValue {
    using Variant =
        std::variant<std::monostate, std::string_view, std::string, std::int64_t, bool, GrammarList,
                     std::shared_ptr<const HostValue>, std::shared_ptr<const URI>,
                     std::shared_ptr<const NameAddrHeader>, std::shared_ptr<ParsedData>>;

    GrammarValue() = default;
    GrammarValue(std::string_view text) : v(text) {}
    GrammarValue(const char* text) : v(std::string_view(text)) {}
    GrammarValue(std::string text) : v(std::move(text)) {}
    GrammarValue(std::int64_t number) : v(number) {}
    GrammarValue(int number) : v(std::int64_t{number}) {}
    GrammarValue(bool flag) : v(flag) {}
    GrammarValue(GrammarList list) : v(std::move(list)) {}
    GrammarValue(HostValue host) : v(std::make_shared<const HostValue>(std::move(host))) {}
    GrammarValue(std::shared_ptr<const URI> uri) : v(std::move(uri)) {}
    GrammarValue(std::shared_ptr<const NameAddrHeader> name_addr) : v(std::move(name_addr)) {}
    GrammarValue(std::shared_ptr<ParsedData> data) : v(std::move(data)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    // Borrowed and owned texts alike.
    std::optional<std::string_view> asText() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<bool> asBool() const;
    const GrammarList* asList() const { return std::get_if<GrammarList>(&v); }
    GrammarList* asList() { return std::get_if<GrammarList>(&v); }
    const HostValue* asHost() const;
    const URI* asUri() const;
    const NameAddrHeader* asNameAddr() const;
    std::shared_ptr<ParsedData> asParsedData() const;

    // A deep copy whose texts own their characters, safe to keep after the input is gone.
    GrammarValue detached() const&;
    // The same, moving what needs no copy.
    GrammarValue detached() &&;
    // Makes every borrowed text owned, in place; values that borrow nothing stay as they are.
    void detach();

    // Same kind and content; texts compare by characters whether borrowed or owned, SIP values
    // by value, parse records by identity.
    bool operator==(const GrammarValue& other) const;

    Variant v;
};

}  // namespace ortane
