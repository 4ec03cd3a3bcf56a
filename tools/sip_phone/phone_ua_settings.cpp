/*
 * Translates the command line's options into the stack's settings. The realm comes first, since
 * the address of record is built from it and the settings use both, which keeps the two
 * consistent.
 */
#include "tools/sip_phone/phone_ua_settings.h"

#include <chrono>

#include "ortane/ua/config.h"

namespace ortane::tools {

namespace {

// What the application pings at as well.
constexpr std::chrono::milliseconds kPingInterval{10'000};

std::string_view webSocketHost(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.starts_with('[')) {
        return rest.substr(0, rest.find(']') + 1);
    }
    return rest.substr(0, rest.find(':'));
}

}  // namespace

std::string phoneRealm(const SipPhoneOptions& options) {
    return options.realm ? *options.realm : std::string(webSocketHost(options.webSocketUrl));
}

std::string phoneAddressOfRecord(const SipPhoneOptions& options) {
    return "sip:" + options.user + "@" + phoneRealm(options);
}

UaSettings phoneUaSettings(const SipPhoneOptions& options) {
    UaSettings settings;
    settings.transportType = TransportType::WS;
    settings.webSocketUrl = options.webSocketUrl;
    settings.webSocketSettings.pingInterval = kPingInterval;
    settings.webSocketSettings.extraCaBundlePath = options.caFile;
    settings.register_ = true;
    settings.register_expires = options.registerExpires;
    settings.uri = phoneAddressOfRecord(options);
    settings.displayName = options.displayName;
    settings.realm = phoneRealm(options);
    settings.authorizationUser = options.user;
    settings.password = options.password;
    settings.dtmfMode = DtmfMode::RFC2833;
    // With loopback media or a given media address, the ICE servers that the settings start with
    // are dropped.
    if (options.loopbackMedia || options.mediaAddress) {
        settings.iceServers.clear();
    }
    settings.userAgent = "sip-phone (" + std::string(kDefaultUserAgent) + ")";
    return settings;
}

}  // namespace ortane::tools
