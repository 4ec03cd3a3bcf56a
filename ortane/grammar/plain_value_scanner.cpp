#include "ortane/grammar/plain_value_scanner.h"

#include <array>
#include <memory>
#include <string>

#include "ortane/base/text.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/host_scan.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphanum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTokenChar(char c) {
    return isAlphanum(c) || std::string_view("-.!%*_+`'~").find(c) != std::string_view::npos;
}

bool isWordChar(char c) {
    return isTokenChar(c) || std::string_view("()<>:\\\"/[]?{}").find(c) != std::string_view::npos;
}

std::size_t digitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return end - at;
}

bool allOf(std::string_view text, bool (*in)(char)) {
    for (char c : text) {
        if (!in(c)) {
            return false;
        }
    }
    return !text.empty();
}

std::optional<GrammarValue> number(std::string_view value) {
    if (value.empty() || digitsAt(value, 0) != value.size()) {
        return std::nullopt;
    }
    return GrammarValue(GrammarParser::parseInt(value));
}

// word ["@" word], the whole value.
std::optional<GrammarValue> callId(std::string_view value) {
    const std::size_t at = value.find('@');
    const std::string_view local = value.substr(0, at);
    const std::string_view domain =
        at == std::string_view::npos ? std::string_view("x") : value.substr(at + 1);
    if (!allOf(local, isWordChar) || !allOf(domain, isWordChar)) {
        return std::nullopt;
    }
    return GrammarValue(std::string(value));
}

// 1*DIGIT blanks Method. The grammar takes the known methods before any other token, so a
// longer token that starts with one of them does not read as a whole.
std::optional<GrammarValue> cseq(std::string_view value) {
    const std::size_t digits = digitsAt(value, 0);
    std::size_t method = digits;
    while (method < value.size() && value[method] == ' ') {
        ++method;
    }
    const std::string_view name = value.substr(method);
    if (digits == 0 || method == digits || !allOf(name, isTokenChar)) {
        return std::nullopt;
    }
    constexpr std::array<std::string_view, 9> kKnown = {
        "INVITE", "ACK", "OPTIONS", "BYE", "CANCEL", "REGISTER", "SUBSCRIBE", "NOTIFY", "REFER"};
    for (std::string_view known : kKnown) {
        if (name.size() > known.size() && name.starts_with(known)) {
            return std::nullopt;
        }
    }
    auto data = std::make_shared<ParsedData>();
    data->cseq = GrammarParser::parseInt(value.substr(0, digits));
    data->method_str = std::string(name);
    return GrammarValue(std::move(data));
}

std::size_t tokenEnd(std::string_view text, std::size_t at) {
    while (at < text.size() && isTokenChar(text[at])) {
        ++at;
    }
    return at;
}

// The grammar takes UDP, TCP, TLS and SCTP before any other transport token, so a longer token
// that starts with one of them does not read as a whole.
bool startsWithKnownTransport(std::string_view transport) {
    const std::string lower = lowerCaseAscii(transport);
    for (std::string_view known : {"udp", "tcp", "tls", "sctp"}) {
        if (lower.size() > known.size() && lower.starts_with(known)) {
            return true;
        }
    }
    return false;
}

// ";" name ["=" token] from `at`, moving `at` past it.
bool viaParam(std::string_view value, std::size_t& at, ParsedData& data) {
    const std::size_t name_start = at + 1;
    const std::size_t name_end = tokenEnd(value, name_start);
    std::string name = lowerCaseAscii(value.substr(name_start, name_end - name_start));
    std::optional<std::string_view> written;
    at = name_end;
    if (at < value.size() && value[at] == '=') {
        const std::size_t value_end = tokenEnd(value, at + 1);
        written = value.substr(at + 1, value_end - at - 1);
        at = value_end;
    }
    if (name.empty() || (written && written->empty()) || (at != value.size() && value[at] != ';')) {
        return false;
    }
    if (name == "ttl" || name == "maddr") {
        return false;
    }
    if (name == "received") {
        if (!written || grammar::ipv4End(*written, 0) != written->size()) {
            return false;
        }
        data.host = std::string(*written);
        data.host_type = "IPv4";
        return true;
    }
    if (name == "branch" && !written) {
        return false;
    }
    if (name == "branch") {
        data.branch = std::string(*written);
        return true;
    }
    if (name == "rport" && written) {
        return written->size() <= 5 && digitsAt(*written, 0) == written->size();
    }
    data.params.set(std::move(name),
                    written ? ParamValue(std::string(*written)) : ParamValue(std::monostate{}));
    return true;
}

// One via-parm: "SIP/2.0/" transport blanks host [":" port] *(";" parameter), the record
// filled as the grammar's rules fill it: the protocol, the host as written with its kind, the
// port, the branch, a received address (which the rule stores over the host) and the other
// parameters. ttl, maddr and every parameter value but a token are the grammar's.
std::optional<GrammarValue> via(std::string_view value) {
    constexpr std::string_view kProtocol = "SIP/2.0/";
    if (!value.starts_with(kProtocol)) {
        return std::nullopt;
    }
    std::size_t at = kProtocol.size();
    const std::size_t transport_end = tokenEnd(value, at);
    std::size_t host = transport_end;
    while (host < value.size() && value[host] == ' ') {
        ++host;
    }
    if (transport_end == at || host == transport_end ||
        startsWithKnownTransport(value.substr(at, transport_end - at))) {
        return std::nullopt;
    }
    auto data = std::make_shared<ParsedData>();
    data->protocol = "SIP";
    // The via host tries IPv4 before a domain name, and keeps the letter case it was written in.
    std::size_t host_end = grammar::ipv4End(value, host);
    data->host_type = host_end != 0 ? "IPv4" : "domain";
    host_end = host_end != 0 ? host_end : grammar::hostnameEnd(value, host);
    if (host_end == 0) {
        return std::nullopt;
    }
    data->setHost(std::string(value.substr(host, host_end - host)));
    at = host_end;
    if (at < value.size() && value[at] == ':') {
        const std::size_t digits = digitsAt(value, at + 1);
        if (digits == 0 || digits > 5) {
            return std::nullopt;
        }
        data->port = GrammarParser::parseInt(value.substr(at + 1, digits));
        at += 1 + digits;
    }
    while (at < value.size() && value[at] == ';') {
        if (!viaParam(value, at, *data)) {
            return std::nullopt;
        }
    }
    if (at != value.size()) {
        return std::nullopt;
    }
    return GrammarValue(std::move(data));
}

}  // namespace

std::optional<GrammarValue> scanPlainValue(std::string_view value, Rule rule) {
    switch (rule) {
        case Rule::Content_Length:
        case Rule::Max_Forwards:
            return number(value);
        case Rule::Call_ID:
            return callId(value);
        case Rule::CSeq:
            return cseq(value);
        case Rule::Via:
            return via(value);
        default:
            return std::nullopt;
    }
}

}  // namespace ortane
