/*
 * Reads, detaches and compares the value that grammar rules give. An accessor answers nullopt or
 * null when another kind is held, so callers can probe for a kind without testing first. A
 * borrowed text points at characters the value does not own, so detaching has to happen while
 * those still exist; it goes down through nested lists. Comparison asks for text first, which
 * makes the borrowed and the owned form count as one kind.
 */
#include "ortane/grammar/grammar_value.h"

#include "ortane/grammar/name_addr_header.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/uri.h"

namespace ortane {

std::optional<std::string_view> GrammarValue::asText() const {
    if (const auto* view = std::get_if<std::string_view>(&v)) {
        return *view;
    }
    if (const auto* text = std::get_if<std::string>(&v)) {
        return std::string_view(*text);
    }
    return std::nullopt;
}

std::optional<std::int64_t> GrammarValue::asInteger() const {
    if (const auto* number = std::get_if<std::int64_t>(&v)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<bool> GrammarValue::asBool() const {
    if (const auto* flag = std::get_if<bool>(&v)) {
        return *flag;
    }
    return std::nullopt;
}

const HostValue* GrammarValue::asHost() const {
    const auto* host = std::get_if<std::shared_ptr<const HostValue>>(&v);
    return host != nullptr ? host->get() : nullptr;
}

const URI* GrammarValue::asUri() const {
    const auto* uri = std::get_if<std::shared_ptr<const URI>>(&v);
    return uri != nullptr ? uri->get() : nullptr;
}

const NameAddrHeader* GrammarValue::asNameAddr() const {
    const auto* name_addr = std::get_if<std::shared_ptr<const NameAddrHeader>>(&v);
    return name_addr != nullptr ? name_addr->get() : nullptr;
}

// Hands out a share in the record, whereas the raw pointers from the accessors above last only
// while something still owns the object.
std::shared_ptr<ParsedData> GrammarValue::asParsedData() const {
    const auto* data = std::get_if<std::shared_ptr<ParsedData>>(&v);
    return data != nullptr ? *data : nullptr;
}

GrammarValue GrammarValue::detached() && {
    detach();
    return std::move(*this);
}

void GrammarValue::detach() {
    if (const auto* view = std::get_if<std::string_view>(&v)) {
        // The view is copied out because emplace destroys the alternative that `view` points at.
        const std::string_view text = *view;
        v.emplace<std::string>(text);
        return;
    }
    if (auto* list = std::get_if<GrammarList>(&v)) {
        for (GrammarValue& item : *list) {
            item.detach();
        }
    }
}

GrammarValue GrammarValue::detached() const& {
    if (const auto* view = std::get_if<std::string_view>(&v)) {
        return std::string(*view);
    }
    if (const auto* list = std::get_if<GrammarList>(&v)) {
        GrammarList copy;
        copy.reserve(list->size());
        for (const GrammarValue& item : *list) {
            copy.push_back(item.detached());
        }
        return copy;
    }
    // Numbers and owned texts are copied, but a host, URI, name-addr or parse record stays shared
    // with the original.
    return *this;
}

namespace {

template <typename Value>
bool samePointee(const std::shared_ptr<Value>& a, const std::shared_ptr<Value>& b) {
    // Two nulls are equal by the first test, and only distinct objects are compared by content.
    return a == b || (a && b && *a == *b);
}

}  // namespace

bool GrammarValue::operator==(const GrammarValue& other) const {
    std::optional<std::string_view> text = asText();
    std::optional<std::string_view> other_text = other.asText();
    if (text || other_text) {
        // With text on one side only, the other optional is empty and the comparison gives false.
        return text == other_text;
    }
    if (v.index() != other.v.index()) {
        return false;
    }
    if (const auto* host = std::get_if<std::shared_ptr<const HostValue>>(&v)) {
        return samePointee(*host, std::get<std::shared_ptr<const HostValue>>(other.v));
    }
    if (const auto* uri = std::get_if<std::shared_ptr<const URI>>(&v)) {
        return samePointee(*uri, std::get<std::shared_ptr<const URI>>(other.v));
    }
    if (const auto* name_addr = std::get_if<std::shared_ptr<const NameAddrHeader>>(&v)) {
        return samePointee(*name_addr, std::get<std::shared_ptr<const NameAddrHeader>>(other.v));
    }
    // Lists end up here and compare item by item through this same operator.
    return v == other.v;
}

}  // namespace ortane
