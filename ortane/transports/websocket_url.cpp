/*
 * Splits a WebSocket address into scheme, host and port by hand, and tells whether a host is the
 * local machine. parseWebSocketUrl() cuts the text at the scheme's colon, the end of the
 * authority, the user part and the port's colon, and lets the small checks above it accept or
 * refuse the pieces. One refused piece refuses the whole address. isLoopbackHost() works on a host
 * alone and shares no state with the parser.
 */
#include "ortane/transports/websocket_url.h"

#include <cctype>
#include <charconv>

namespace ortane {
namespace {

bool isAlpha(char c) {
    // The cast matters: std::isalpha is undefined for a negative char, which bytes from 0x80 up
    // are where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool isHostName(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '.' && c != '_' && c != '~') {
            return false;
        }
    }
    return true;
}

bool isIPv6Reference(std::string_view text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    int colons = 0;
    for (char c : text.substr(1, text.size() - 2)) {
        if (c == ':') {
            ++colons;
        } else if (!isHex(c) && c != '.') {
            return false;
        }
    }
    return colons >= 2;
}

// Path, query and fragment: visible ASCII only, so no white space or control characters.
bool isVisibleAscii(std::string_view text) {
    for (char c : text) {
        // Bytes from 0x80 up are refused either way: as negative values by the first test, or by
        // the second where char is unsigned.
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

std::optional<int> parsePort(std::string_view text) {
    // Five characters keep the number within int. from_chars stops at the first character it
    // cannot use, so the test of `end` refuses "80a".
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::optional<int> ipv4Octet(std::string_view text) {
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !isScheme(url.substr(0, colon)) ||
        url.substr(colon + 1, 2) != "//") {
        return std::nullopt;
    }
    WebSocketUrl parsed{std::string(url.substr(0, colon)), {}, std::nullopt};
    std::string_view rest = url.substr(colon + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd != std::string_view::npos && !isVisibleAscii(rest.substr(authorityEnd))) {
        return std::nullopt;
    }
    // Removed before the port is looked for, since a user part may have a colon of its own.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::optional<std::string_view> portText;
    // Brackets are handled apart because the colons of an IPv6 address would be taken for the
    // port's.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
        }
        if (!isIPv6Reference(host)) {
            return std::nullopt;
        }
    } else {
        if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            portText = authority.substr(portColon + 1);
        }
        if (!isHostName(host)) {
            return std::nullopt;
        }
    }
    parsed.host = std::string(host);
    // "host:" with an empty port is allowed and means no port.
    if (portText && !portText->empty()) {
        // A port that cannot be read refuses the address, so that "h:99999" is not taken for one
        // without a port.
        parsed.port = parsePort(*portText);
        if (!parsed.port) {
            return std::nullopt;
        }
    }
    return parsed;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    int octets = 0;
    int first = -1;
    std::size_t start = 0;
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        if (dot == std::string_view::npos) {
            dot = host.size();
        }
        const auto octet = ipv4Octet(host.substr(start, dot - start));
        if (!octet) {
            return false;
        }
        if (octets == 0) {
            first = *octet;
        }
        ++octets;
        start = dot + 1;
    }
    return octets == 4 && first == 127;
}

}  // namespace ortane
