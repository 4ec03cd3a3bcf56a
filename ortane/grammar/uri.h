#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ortane {

class Logger;

// Name to value-or-none, in insertion order (the order printed). Names are lower-cased.
using ParameterList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The parameter named `name` in any letter case; parameters.end() when absent.
ParameterList::const_iterator findParam(const ParameterList& parameters, std::string_view name);
// Sets the parameter `name`, already lower-cased, to `value`: in its place when present, else last.
void setLowerCasedParam(ParameterList& parameters, std::string&& name,
                        std::optional<std::string>&& value);
// Sets every parameter of `more`, names already lower-cased, in order as setLowerCasedParam
// would; in time linear in the number of parameters however many there are.
void setLowerCasedParams(ParameterList& parameters, ParameterList&& more);
// The same with names in any letter case.
void setParams(ParameterList& parameters, const ParameterList& more);
// Canonical header name to its values, in insertion order; one value per occurrence.
using HeaderList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A SIP or SIPS URI: scheme, user, host, port, URI parameters and URI headers. A plain value:
// copies share nothing.
class URI {
public:
    // Throws AssertionError when `host` is none. A scheme of none becomes "sip"; a given scheme is
    // kept as written. Parameters go through setParam and headers through setHeader, in order.
    URI(std::optional<std::string> scheme, std::optional<std::string> user,
        std::optional<std::string> host, std::optional<int> port = std::nullopt,
        const ParameterList& parameters = {}, const HeaderList& headers = {});
    // For a host its caller already lower-cased: the host is kept as given. The texts are taken
    // over.
    struct HostLowerCased {};
    URI(HostLowerCased, std::optional<std::string>&& scheme, std::optional<std::string>&& user,
        std::string&& host, std::optional<int> port);

    const std::string& scheme() const { return scheme_; }
    void setScheme(std::string_view scheme);  // stored lower-cased

    // The user part unescaped; escaping happens only when printed.
    const std::optional<std::string>& user() const { return user_; }
    void setUser(std::optional<std::string> user) { user_ = std::move(user); }

    const std::string& host() const { return host_; }
    void setHost(std::string_view host);  // stored lower-cased

    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }

    // Parameter names are case-insensitive; values keep their case. A name of none is ignored.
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
    // nullopt when absent and also for a present parameter without value (see hasParam).
    std::optional<std::string> getParam(std::string_view name) const;
    bool hasParam(std::string_view name) const;
    void clearParams() { parameters_.clear(); }
    const ParameterList& parameters() const { return parameters_; }

    // Header names are canonicalised with headerize. setHeader replaces earlier values.
    void setHeader(std::string_view name, std::string value);
    void setHeader(std::string_view name, std::vector<std::string> values);
    // The first value stored under the name.
    std::optional<std::string> getHeader(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    void clearHeaders() { headers_.clear(); }
    const HeaderList& headers() const { return headers_; }

    // scheme ":" [user "@"] host [":" port] *(";" param) ["?" headers]. Parameter and header
    // texts are escaped where they hold characters a URI cannot carry bare.
    std::string toString() const;
    // scheme ":" [user "@"] host; with show_port also ":" port when one is set.
    std::string toAor(bool show_port = false) const;
    URI clone() const { return *this; }

    // Parses a whole text as a SIP or SIPS URI; nullopt for any text that is not one (never
    // throws).
    static std::optional<URI> parse(std::string_view text, Logger* logger = nullptr);

    bool operator==(const URI&) const = default;

private:
    std::optional<std::string> user_;
    std::string scheme_;
    ParameterList parameters_;
    HeaderList headers_;
    std::string host_;
    std::optional<int> port_;
};

}  // namespace ortane
