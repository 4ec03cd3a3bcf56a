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

// Reads the scheme, host and port of an absolute URI with an authority ("wss://host:port/path").
// None when the text is no such URI.
//
// This is a careful hand check standing in for the grammar's absoluteURI start rule, which does
// not exist yet; once it does, this function should call it and read `scheme`, `host` and `port`.
std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url);

// True for "localhost", 127.0.0.0/8 and [::1].
bool isLoopbackHost(std::string_view host);

}  // namespace ortane
