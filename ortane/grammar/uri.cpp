/*
 * Keeps a SIP URI as separate pieces, builds one from text through the grammar, and writes it back
 * out. Names are normalised on the way in, parameters to lower case and headers through headerize,
 * so that later look-ups and replacements find the one existing entry. The functions with
 * LowerCased in their name skip that step and rely on the caller having done it. Parameters and
 * headers are lists rather than maps, so they are written in the order they were first set.
 * Escaping happens only when text is produced; the stored values stay as they were given.
 */
#include "ortane/grammar/uri.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "ortane/base/exceptions.h"
#include "ortane/base/percent_encoding.h"
#include "ortane/base/text.h"
#include "ortane/grammar/grammar.h"

namespace ortane {

namespace {

// Room made for parameters with the first one: few URIs or header values carry more.
constexpr std::size_t kTypicalParameterCount = 4;
// Up to this many parameters a scan finds a name faster than a hash index.
constexpr std::size_t kScannedParameterCount = 16;

// Characters a URI parameter name or value may carry bare, besides letters, digits and escapes.
constexpr std::string_view kParamCharacters = "-_.!~*'()[]/:&+$";
// The same for URI header names and values.
constexpr std::string_view kHeaderCharacters = "-_.!~*'()[]/?:+$";

// The cast matters: std::isxdigit is undefined for negative values, which a plain char holding a
// non-ASCII byte may have.
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Percent-encodes what may not stand bare, keeping escapes that are already well formed, so a
// stored value can never break out of its place in a header line.
std::string escapeUriText(std::string_view text, std::string_view bare) {
    // `start` marks the first byte not yet copied. For "a%20b c", the escape at index 1 flushes
    // "a", copies "%20" and moves `start` to 4, leaving "b c" for the final call. A "%" without
    // two hex digits after it, as in "50%", stays in the run and goes to percentEncode like other
    // text.
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool wellFormedEscape = text[i] == '%' && i + 2 < text.size() &&
                                      isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
        if (wellFormedEscape) {
            escaped += percentEncode(text.substr(start, i - start), bare);
            escaped += text.substr(i, 3);
            i += 2;
            start = i + 1;
        }
    }
    escaped += percentEncode(text.substr(start), bare);
    return escaped;
}

template <typename List>
auto findEntry(List& list, std::string_view name) {
    return std::ranges::find_if(list, [&](const auto& entry) { return entry.first == name; });
}

// Runs inside the constructor's delegation, so a missing host throws before any member is set.
// Only absence is refused; an empty string passes.
std::string requiredHost(std::optional<std::string> host) {
    if (!host) {
        throw AssertionError("missing or invalid \"host\" parameter");
    }
    return std::move(*host);
}

}  // namespace

ParameterList::const_iterator findParam(const ParameterList& parameters, std::string_view name) {
    return std::ranges::find_if(
        parameters, [&](const auto& entry) { return equalsLowerCased(entry.first, name); });
}

// The name is compared exactly, so it must already be in lower case or a second entry would
// appear. A repeated name takes the new value but keeps its old position. A null value stands for
// a parameter without "=", such as "lr".
void setLowerCasedParam(ParameterList& parameters, std::string&& name,
                        std::optional<std::string>&& value) {
    auto existing = findEntry(parameters, name);
    if (existing != parameters.end()) {
        existing->second = std::move(value);
        return;
    }
    if (parameters.capacity() == 0) {
        parameters.reserve(kTypicalParameterCount);
    }
    parameters.emplace_back(std::move(name), std::move(value));
}

void setLowerCasedParams(ParameterList& parameters, ParameterList&& more) {
    // The sum counts duplicates too, so it is an upper bound on the final length: 10 and 6 entries
    // are still scanned, 10 and 7 use the index.
    if (parameters.size() + more.size() <= kScannedParameterCount) {
        for (auto& [name, value] : more) {
            setLowerCasedParam(parameters, std::move(name), std::move(value));
        }
        return;
    }
    // Positions by name, so that each name costs one look-up rather than a scan of the list.
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(parameters.size() + more.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // emplace keeps the first position of a repeated name, the same entry that the scan in
        // setLowerCasedParam would find.
        positions.emplace(parameters[i].first, i);
    }
    parameters.reserve(parameters.size() + more.size());
    for (auto& [name, value] : more) {
        // The current size is the index the entry will have once appended. The index takes its own
        // copy of the name, since the original is moved into the list just below. A name repeated
        // within `more` therefore finds its earlier entry, and the last value wins.
        auto [position, added] = positions.emplace(name, parameters.size());
        if (added) {
            parameters.emplace_back(std::move(name), std::move(value));
        } else {
            parameters[position->second].second = std::move(value);
        }
    }
}

// Works on a copy, so the caller's list keeps its spelling, and "Transport" and "transport" end up
// as one entry.
void setParams(ParameterList& parameters, const ParameterList& more) {
    ParameterList lowerCased = more;
    for (auto& entry : lowerCased) {
        lowerCaseAsciiInPlace(entry.first);
    }
    setLowerCasedParams(parameters, std::move(lowerCased));
}

// Takes the host as it stands, so the caller must have lower-cased it; a missing scheme becomes
// "sip".
URI::URI(HostLowerCased, std::optional<std::string>&& scheme, std::optional<std::string>&& user,
         std::string&& host, std::optional<int> port)
    : user_(std::move(user)),
      scheme_(scheme ? std::move(*scheme) : std::string("sip")),
      host_(std::move(host)),
      port_(port) {}

URI::URI(std::optional<std::string> scheme, std::optional<std::string> user,
         std::optional<std::string> host, std::optional<int> port, const ParameterList& parameters,
         const HeaderList& headers)
    : URI(HostLowerCased{}, std::move(scheme), std::move(user), requiredHost(std::move(host)),
          port) {
    // The delegated constructor expects a lower-case host, so the promise is made good here,
    // before anyone can read it.
    lowerCaseAsciiInPlace(host_);
    ortane::setParams(parameters_, parameters);
    for (const auto& [name, values] : headers) {
        setHeader(name, values);
    }
}

void URI::setScheme(std::string_view scheme) {
    scheme_ = lowerCaseAscii(scheme);
}

void URI::setHost(std::string_view host) {
    host_ = lowerCaseAscii(host);
}

void URI::setParam(std::optional<std::string_view> name, std::optional<std::string_view> value) {
    if (!name) {
        return;
    }
    takeParam(std::string(*name), value ? std::optional<std::string>(*value) : std::nullopt);
}

void URI::takeParam(std::string name, std::optional<std::string> value) {
    lowerCaseAsciiInPlace(name);
    takeLowerCasedParam(std::move(name), std::move(value));
}

// Gives null both for an absent parameter and for one without a value; hasParam tells the two
// apart.
std::optional<std::string> URI::getParam(std::string_view name) const {
    auto found = findParam(parameters_, name);
    return found != parameters_.end() ? found->second : std::nullopt;
}

bool URI::hasParam(std::string_view name) const {
    return findParam(parameters_, name) != parameters_.end();
}

void URI::setHeader(std::string_view name, std::string value) {
    setHeader(name, std::vector<std::string>{std::move(value)});
}

// Replaces all earlier values of the header instead of adding to them. An empty list still creates
// the entry: hasHeader then gives true, getHeader null, and toString writes nothing for it.
void URI::setHeader(std::string_view name, std::vector<std::string> values) {
    std::string key = headerize(name);
    auto existing = findEntry(headers_, key);
    if (existing != headers_.end()) {
        existing->second = std::move(values);
    } else {
        headers_.emplace_back(std::move(key), std::move(values));
    }
}

std::optional<std::string> URI::getHeader(std::string_view name) const {
    auto found = findEntry(headers_, headerize(name));
    if (found == headers_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.front();
}

bool URI::hasHeader(std::string_view name) const {
    return findEntry(headers_, headerize(name)) != headers_.end();
}

std::string URI::toString() const {
    std::string text = toAor();
    if (port_) {
        text += ':';
        text += std::to_string(*port_);
    }
    for (const auto& [name, value] : parameters_) {
        text += ';';
        text += escapeUriText(name, kParamCharacters);
        if (value) {
            text += '=';
            text += escapeUriText(*value, kParamCharacters);
        }
    }
    // Changes to "&" only after a pair has been written, so a header with no values does not use
    // up the "?". Values "a" and "b" under the name "Subject" give "?Subject=a&Subject=b".
    char separator = '?';
    for (const auto& [name, values] : headers_) {
        for (const std::string& value : values) {
            text += separator;
            text += escapeUriText(name, kHeaderCharacters);
            text += '=';
            text += escapeUriText(value, kHeaderCharacters);
            separator = '&';
        }
    }
    return text;
}

std::string URI::toAor(bool show_port) const {
    std::string text = scheme_ + ':';
    // An absent user drops the "@" as well, while a present but empty one still writes it.
    if (user_) {
        text += escapeUser(*user_);
        text += '@';
    }
    text += host_;
    if (show_port && port_) {
        text += ':';
        text += std::to_string(*port_);
    }
    return text;
}

std::optional<URI> URI::parse(std::string_view text, Logger* logger) {
    // The whole text must be the URI: a prefix that happens to parse would name another target.
    const GrammarResult result =
        Grammar::parse(text, "SIP_URI", GrammarOptions{.logger = logger, .whole_input = true});
    if (!result) {
        return std::nullopt;
    }
    // A rule that matched but could not build its URI gives -1 instead of a URI.
    const URI* uri = result.value().asUri();
    if (uri == nullptr) {
        return std::nullopt;
    }
    // The pointer leads into `result`, which ends with this function, so the URI is returned as a
    // copy.
    return *uri;
}

}  // namespace ortane
