#include "ortane/grammar/name_addr_scanner.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "ortane/base/text.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/host_scan.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {

namespace {

// The character sets of the grammar's rules, less "%": an escape is left to the grammar.
enum CharSet : std::uint8_t {
    kAlpha = 1 << 0,
    kDigit = 1 << 1,
    kUser = 1 << 2,     // unreserved and user-unreserved
    kParam = 1 << 3,    // a URI parameter's name or value: unreserved and param-unreserved
    kToken = 1 << 4,    // token, less "%"
    kQuoted = 1 << 5,   // qdtext of printable ASCII: space, "!", 0x23-0x5B, 0x5D-0x7E
    kPassword = 1 << 6  // unreserved "&" "=" "+" "$" ","
};

constexpr std::array<std::uint8_t, 256> kSets = [] {
    std::array<std::uint8_t, 256> sets{};
    const auto add = [&](std::string_view chars, std::uint8_t set) {
        for (char c : chars) {
            sets[static_cast<unsigned char>(c)] |= set;
        }
    };
    for (int c = 'a'; c <= 'z'; ++c) {
        sets[c] |= kAlpha;
        sets[c - 'a' + 'A'] |= kAlpha;
    }
    for (int c = '0'; c <= '9'; ++c) {
        sets[c] |= kDigit;
    }
    for (int c = 0; c < 256; ++c) {
        if ((sets[c] & (kAlpha | kDigit)) != 0) {
            sets[c] |= kUser | kParam | kToken | kPassword;
        }
    }
    constexpr std::string_view kMark = "-_.!~*'()";
    add(kMark, kUser | kParam | kPassword);
    add("&=+$,;?/", kUser);
    add("$&+/:[]", kParam);
    add("&=+$,", kPassword);
    add("-.!*_+`'~", kToken);
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c != '"' && c != '\\') {
            sets[c] |= kQuoted;
        }
    }
    return sets;
}();

bool in(std::string_view text, std::size_t at, CharSet set) {
    return at < text.size() && (kSets[static_cast<unsigned char>(text[at])] & set) != 0;
}

bool charAt(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

// The end of the run of `set` characters that starts at `at`.
std::size_t runEnd(std::string_view text, std::size_t at, CharSet set) {
    while (in(text, at, set)) {
        ++at;
    }
    return at;
}

bool allIn(std::string_view text, CharSet set) {
    return !text.empty() && runEnd(text, 0, set) == text.size();
}

// Reads one value left to right; every step either takes the text it expects or gives up, and
// a scan that gave up says nothing about whether the grammar would take the value.
class Scanner {
public:
    Scanner(std::string_view text, NameAddrField field) : text_(text), field_(field) {}

    std::optional<std::vector<ScannedNameAddr>> scanAll() {
        std::vector<ScannedNameAddr> elements;
        while (true) {
            const std::size_t start = at_;
            std::shared_ptr<NameAddrHeader> header = element();
            if (!header) {
                return std::nullopt;
            }
            elements.push_back({start, at_ - start, std::move(header)});
            if (at_ == text_.size()) {
                return elements;
            }
            if (field_ == NameAddrField::from_to || text_[at_] != ',') {
                return std::nullopt;
            }
            ++at_;
            skipBlanks();  // the separator's own white space, before the next element's text
        }
    }

private:
    // [display name] "<" SIP-URI ">" *(";" header parameter)
    std::shared_ptr<NameAddrHeader> element() {
        std::optional<std::string> display_name;
        if (!this->displayName(display_name) || !take('<')) {
            return nullptr;
        }
        std::optional<URI> uri = sipUri();
        if (!uri || !take('>')) {
            return nullptr;
        }
        OrderedMap<ParamValue> params;
        std::optional<std::string> tag;
        while (take(';')) {
            if (!headerParam(params, tag)) {
                return nullptr;
            }
        }
        auto header = std::make_shared<NameAddrHeader>(std::move(*uri), std::move(display_name));
        header->takeLowerCasedParams(parameterListOf(std::move(params)));
        if (tag) {
            header->takeLowerCasedParam("tag", std::move(*tag));
        }
        return header;
    }

    // Quoted text without escapes, or words separated by blanks; or nothing. What follows must
    // be "<", which the caller takes.
    bool displayName(std::optional<std::string>& name) {
        if (take('"')) {
            const std::size_t end = runEnd(text_, at_, kQuoted);
            if (!charAt(text_, end, '"')) {
                return false;
            }
            name.emplace(text_.substr(at_, end - at_));
            at_ = end + 1;
            skipBlanks();
            return true;
        }
        if (!in(text_, at_, kToken)) {
            return true;  // no display name
        }
        std::string words;
        while (in(text_, at_, kToken)) {
            const std::size_t end = runEnd(text_, at_, kToken);
            if (!words.empty()) {
                words += ' ';
            }
            words.append(text_.substr(at_, end - at_));
            at_ = end;
            skipBlanks();
        }
        name = std::move(words);
        return true;
    }

    // scheme ":" [user "@"] host [":" port] *(";" URI parameter)
    std::optional<URI> sipUri() {
        std::optional<std::string> scheme = this->scheme();
        if (!scheme) {
            return std::nullopt;
        }
        std::optional<std::string> user;
        if (!userInfo(user)) {
            return std::nullopt;
        }
        std::optional<std::string> host = this->host();
        if (!host) {
            return std::nullopt;
        }
        std::optional<int> port;
        if (take(':')) {
            const std::size_t end = runEnd(text_, at_, kDigit);
            if (end == at_ || end - at_ > 5) {
                return std::nullopt;
            }
            port = static_cast<int>(GrammarParser::parseInt(text_.substr(at_, end - at_)));
            at_ = end;
        }
        URI uri(URI::HostLowerCased{}, std::move(scheme), std::move(user), std::move(*host), port);
        OrderedMap<ParamValue> params;
        while (take(';')) {
            if (!uriParam(params)) {
                return std::nullopt;
            }
        }
        uri.takeLowerCasedParams(parameterListOf(std::move(params)));
        return uri;
    }

    std::optional<std::string> scheme() {
        const std::size_t colon = text_.find(':', at_);
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        std::string scheme = lowerCaseAscii(text_.substr(at_, colon - at_));
        if (scheme != "sip" && scheme != "sips") {
            return std::nullopt;
        }
        at_ = colon + 1;
        return scheme;
    }

    // The user part goes up to "@" when the run of user characters ends there; a run that ends
    // in ":" may be a password (given up on) or the host's port (no user part).
    bool userInfo(std::optional<std::string>& user) {
        const std::size_t end = runEnd(text_, at_, kUser);
        if (charAt(text_, end, '%')) {
            return false;
        }
        if (charAt(text_, end, '@')) {
            const std::string_view written = text_.substr(at_, end - at_);
            if (written.empty() || written == "+") {
                return false;
            }
            user.emplace(written);
            at_ = end + 1;
            return true;
        }
        if (charAt(text_, end, ':')) {
            const std::size_t password_end = runEnd(text_, end + 1, kPassword);
            if (charAt(text_, password_end, '@') || charAt(text_, password_end, '%')) {
                return false;
            }
        }
        return true;
    }

    // A domain name, else a dotted quad, read as the grammar's host rule tries them.
    std::optional<std::string> host() {
        if (const std::size_t end = grammar::hostnameEnd(text_, at_); end != 0) {
            std::string host = lowerCaseAscii(text_.substr(at_, end - at_));
            at_ = end;
            return host;
        }
        if (const std::size_t end = grammar::ipv4End(text_, at_); end != 0) {
            std::string host(text_.substr(at_, end - at_));
            at_ = end;
            return host;
        }
        return std::nullopt;
    }

    // pname ["=" pvalue], with the forms the grammar reads apart: transport and lr taken,
    // user, method, ttl and maddr given up on.
    bool uriParam(OrderedMap<ParamValue>& params) {
        std::string name = lowerCasedRun(kParam);
        if (name.empty()) {
            return false;
        }
        std::optional<std::string_view> value;
        if (take('=')) {
            const std::size_t value_end = runEnd(text_, at_, kParam);
            if (value_end == at_) {
                return false;
            }
            value = text_.substr(at_, value_end - at_);
            at_ = value_end;
        }
        if (!charAt(text_, at_, ';') && !charAt(text_, at_, '>')) {
            return false;
        }
        if (name.starts_with("lr")) {
            if (name.size() > 2 || (value && !allIn(*value, kToken))) {
                return false;
            }
            params.set(std::move(name), std::monostate{});
            return true;
        }
        if (name == "user" || name == "method" || name == "ttl" || name == "maddr") {
            return false;
        }
        if (name == "transport" && value) {
            return transportParam(params, *value);
        }
        params.set(std::move(name), value ? ParamValue(std::string(*value)) : std::monostate{});
        return true;
    }

    // The grammar takes udp, tcp, tls and sctp before any other token, so a longer token that
    // starts with one of them does not read as a whole.
    static bool transportParam(OrderedMap<ParamValue>& params, std::string_view written) {
        if (!allIn(written, kToken)) {
            return false;
        }
        std::string value = lowerCaseAscii(written);
        for (std::string_view known : {"udp", "tcp", "tls", "sctp"}) {
            if (value.size() > known.size() && value.starts_with(known)) {
                return false;
            }
        }
        params.set("transport", std::move(value));
        return true;
    }

    // token ["=" (token / quoted text)]; the From and To tag and the Contact expiry as the
    // grammar keeps them.
    bool headerParam(OrderedMap<ParamValue>& params, std::optional<std::string>& tag) {
        std::string name = lowerCasedRun(kToken);
        if (name.empty()) {
            return false;
        }
        std::optional<std::string_view> value;
        if (take('=')) {
            // A token, or quoted text without escapes kept with its quotes.
            const bool quoted = charAt(text_, at_, '"');
            const std::size_t value_end =
                quoted ? runEnd(text_, at_ + 1, kQuoted) + 1 : runEnd(text_, at_, kToken);
            if (value_end == at_ || (quoted && !charAt(text_, value_end - 1, '"'))) {
                return false;
            }
            value = text_.substr(at_, value_end - at_);
            at_ = value_end;
            if (quoted && (name == "tag" || name == "q" || name == "expires")) {
                return false;
            }
        }
        if (at_ != text_.size() && !charAt(text_, at_, ';') && !charAt(text_, at_, ',')) {
            return false;
        }
        if (field_ == NameAddrField::from_to && name == "tag" && value) {
            tag.emplace(*value);
            return true;
        }
        if (field_ == NameAddrField::contact && (name == "q" || name == "expires")) {
            if (name == "q" || !value || !allIn(*value, kDigit)) {
                return false;
            }
            params.set(std::move(name), GrammarParser::parseInt(*value));
            return true;
        }
        params.set(std::move(name), value ? ParamValue(std::string(*value)) : std::monostate{});
        return true;
    }

    // The run of `set` characters at the cursor, lower-cased, the cursor moved past it.
    std::string lowerCasedRun(CharSet set) {
        const std::size_t end = runEnd(text_, at_, set);
        std::string run = lowerCaseAscii(text_.substr(at_, end - at_));
        at_ = end;
        return run;
    }

    bool take(char c) {
        if (!charAt(text_, at_, c)) {
            return false;
        }
        ++at_;
        return true;
    }

    // Blanks between the words of a display name, before "<" and after a list's comma.
    void skipBlanks() {
        while (charAt(text_, at_, ' ')) {
            ++at_;
        }
    }

    std::string_view text_;
    NameAddrField field_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<ScannedNameAddr>> scanPlainNameAddrs(std::string_view value,
                                                               NameAddrField field) {
    return Scanner(value, field).scanAll();
}

}  // namespace ortane
