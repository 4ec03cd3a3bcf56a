#include "lib/core/media/ice_server_url.h"

#include <glib.h>

namespace nembra {

namespace {

std::string percentEncoded(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = escaped != nullptr ? escaped : "";
    g_free(escaped);
    return result;
}

}  // namespace

std::string webrtcBinIceUrl(const std::string& url, const ortane::IceServer& server) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    const auto scheme = url.substr(0, colon);
    auto rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.erase(0, 2);
    }
    if (rest.empty()) {
        return {};
    }
    if (scheme == "stun") {
        return "stun://" + rest.substr(0, rest.find('?'));
    }
    if (scheme == "turn" || scheme == "turns") {
        return scheme + "://" + percentEncoded(server.username) + ":" +
               percentEncoded(server.credential) + "@" + rest;
    }
    return {};
}

}  // namespace nembra
