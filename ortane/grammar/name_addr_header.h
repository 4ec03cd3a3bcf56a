#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ortane/grammar/uri.h"

namespace ortane {

class Logger;

// The name-address value of From, To, Contact, Record-Route and Refer-To: a URI, an optional
// display name and header parameters (tag, expires, q, ...).
class NameAddrHeader {
public:
    explicit NameAddrHeader(const URI& uri, std::optional<std::string> display_name = std::nullopt,
                            const ParameterList& parameters = {});
    explicit NameAddrHeader(URI&& uri, std::optional<std::string> display_name = std::nullopt,
                            const ParameterList& parameters = {});
    // Throws AssertionError when `uri` is none.
    explicit NameAddrHeader(const std::optional<URI>& uri,
                            std::optional<std::string> display_name = std::nullopt,
                            const ParameterList& parameters = {});

    URI& uri() { return uri_; }
    const URI& uri() const { return uri_; }

    const std::optional<std::string>& display_name() const { return display_name_; }
    void setDisplayName(std::optional<std::string> name) { display_name_ = std::move(name); }

    // As for URI: names lower-cased, a name of none ignored.
    void setParam(std::optional<std::string_view> name, std::optional<std::string_view> value);
    // The same, taking over the texts given.
    void takeParam(std::string name, std::optional<std::string> value);
    // The same for a name already lower-cased.
    void takeLowerCasedParam(std::string name, std::optional<std::string> value) {
        setLowerCasedParam(parameters_, std::move(name), std::move(value));
    }
    // The same for many at once.
    void takeLowerCasedParams(ParameterList&& parameters) {
        setLowerCasedParams(parameters_, std::move(parameters));
    }
    std::optional<std::string> getParam(std::string_view name) const;
    bool hasParam(std::string_view name) const;
    void clearParams() { parameters_.clear(); }
    const ParameterList& parameters() const { return parameters_; }

    // ["\"" quoted display name "\" "] "<" uri ">" *(";" param)
    std::string toString() const;

    // Parses a whole text as one name-address with parameters ([display name] "<" SIP or SIPS
    // URI ">" *(";" param)), white space around it allowed; nullopt for any other text (never
    // throws).
    static std::optional<NameAddrHeader> parse(std::string_view text, Logger* logger = nullptr);

    bool operator==(const NameAddrHeader&) const = default;

private:
    static std::string quote(std::string_view display_name);
    void setParams(const ParameterList& parameters);

    URI uri_;
    ParameterList parameters_;
    std::optional<std::string> display_name_;
};

}  // namespace ortane
