/*
 * Turns parsed parameter values into texts and resets or reads single fields of the parse record.
 * Both list builders pass every value through the paramText overload that copies or moves to
 * match, keeping the map's order and a place for parameters without a value. The moving builder
 * leaves its map full of moved-from names, so clear the map before searching it again.
 */
#include "ortane/grammar/parsed_data.h"

namespace ortane {

std::optional<std::string> paramText(const ParamValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* host = std::get_if<HostValue>(&value)) {
        return host->host;
    }
    return std::nullopt;
}

std::optional<std::string> paramText(ParamValue&& value) {
    if (auto* text = std::get_if<std::string>(&value)) {
        return std::move(*text);
    }
    // Whatever is not a text takes the copying overload, so the integer 5 gives "5" and no value
    // gives none.
    return paramText(std::as_const(value));
}

ParameterList parameterListOf(const OrderedMap<ParamValue>& params) {
    ParameterList list;
    list.reserve(params.size());
    for (const auto& [name, value] : params) {
        list.emplace_back(name, paramText(value));
    }
    return list;
}

ParameterList parameterListOf(OrderedMap<ParamValue>&& params) {
    ParameterList list;
    list.reserve(params.size());
    for (auto& [name, value] : params) {
        list.emplace_back(std::move(name), paramText(std::move(value)));
    }
    return list;
}

void ParsedData::clearAddressFields() {
    scheme.reset();
    user.reset();
    host.reset();
    host_type.reset();
    host_may_have_capitals = false;
    port.reset();
}

std::optional<SipMethod> ParsedData::method() const {
    if (!method_str) {
        return std::nullopt;
    }
    return SipMethodHelper::fromString(std::string_view(*method_str));
}

}  // namespace ortane
