#include "ortane/transport/websocket_url.h"

#include <charconv>
#include <cstdint>
#include <memory>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {
namespace {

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

constexpr std::int64_t kHighestPort = 65535;

}  // namespace

std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url) {
    // The whole text must be the URI: a prefix that parses ("wss://h/a" of "wss://h/a path")
    // would connect somewhere the user did not write.
    const GrammarResult result = Grammar::parse(url, "absoluteURI", {.whole_input = true});
    if (!result) {
        return std::nullopt;
    }
    const std::shared_ptr<ParsedData> data = result.value().asParsedData();
    // Without an authority ("wss:" followed by an opaque part, or "wss://") there is no host.
    if (!data || !data->scheme || !data->host) {
        return std::nullopt;
    }
    WebSocketUrl parsed{*data->scheme, *data->host, std::nullopt};
    // "host:" with an empty port reads as port 0 and means no port.
    if (data->port && *data->port != 0) {
        if (*data->port > kHighestPort) {
            return std::nullopt;
        }
        parsed.port = static_cast<int>(*data->port);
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
