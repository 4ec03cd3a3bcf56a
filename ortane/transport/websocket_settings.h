#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ortane {

// The account's WebSocket settings as the SIP WebSocket reads them.
struct WebSocketSettings {
    // The application pings every 10 s; none sends no pings.
    std::optional<std::chrono::milliseconds> pingInterval;
    // Time limit for opening the WebSocket: the handshake connection and the whole connect.
    std::chrono::milliseconds connectionTimeout{10'000};
    // Headers added to the handshake request, in this order.
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    // Sent as the handshake's User-Agent when set.
    std::optional<std::string> userAgent;
    // A PEM bundle of extra trusted certificate authorities. Certificate checks are always on.
    std::optional<std::string> extraCaBundlePath;
};

}  // namespace ortane
