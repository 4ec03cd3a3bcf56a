#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ortane {

struct WebSocketUrl {
    std::string scheme;  // exactly as written
    std::string host;    // an IPv6 address keeps its brackets
    std::optional<int> port;
};

// Reads the scheme, host and port of an absolute URI with an authority ("wss://host:port/path")
// through the grammar's absoluteURI rule. None when the text is no such URI. A host name comes
// back lower-cased.
std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url);

// True for "localhost", 127.0.0.0/8 and [::1].
bool isLoopbackHost(std::string_view host);

}  // namespace ortane
