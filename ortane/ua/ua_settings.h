#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/base/enums.h"
#include "ortane/grammar/uri.h"
#include "ortane/media/rtc_configuration.h"
#include "ortane/transport/tcp_socket_settings.h"
#include "ortane/transport/websocket_settings.h"

namespace ortane {

class Logger;
struct Settings;

// What the registrator adds to every REGISTER.
struct RegisterParams {
    // Whole header lines ("Name: value").
    std::vector<std::string> extraHeaders;
    // Parameters put inside the Contact URI; a value of none writes the bare name.
    ParameterList extraContactUriParams;
};

// The account and stack settings as the voice service fills them before it starts the stack.
// Unset optional fields keep the stack's defaults.
struct UaSettings {
    WebSocketSettings webSocketSettings;
    // Whether the user agent registers whenever its transport connects; unset means yes.
    // (`register` is a C++ keyword.)
    std::optional<bool> register_;
    std::optional<int> register_expires;  // seconds
    RegisterParams registerParams;
    std::optional<std::string> userAgent;
    // Host and port of the TCP socket only.
    std::optional<std::string> host;
    std::optional<std::string> port;
    // The address of record, "sip:user@realm".
    std::optional<std::string> uri;
    // The secure WebSocket address of the account's SIP server. There is no built-in server: a
    // WebSocket transport without an address fails the configuration load, so credentials never
    // go to a server nobody configured.
    std::optional<std::string> webSocketUrl;
    std::optional<std::string> realm;
    std::optional<std::string> authorizationUser;
    std::optional<std::string> password;
    std::optional<std::string> ha1;
    std::optional<std::string> displayName;
    std::optional<std::string> instanceId;
    std::optional<std::string> registrarServer;
    std::optional<std::string> contact_uri;
    std::optional<TransportType> transportType;
    DtmfMode dtmfMode = DtmfMode::INFO;
    bool sessionTimers = true;
    std::string sessionTimersRefreshMethod = "UPDATE";
    int iceGatheringTimeout = 500;           // milliseconds
    int connectionRecoveryMaxInterval = 30;  // seconds
    int connectionRecoveryMinInterval = 2;   // seconds
    bool logCallStatistics = false;
    bool terminateOnMediaPortZero = false;
    int sip_message_delay = 0;  // milliseconds
    std::vector<IceServer> iceServers = {IceServer{{std::string(kDefaultStunServerUrl)}, {}, {}}};
    int iceCandidatePoolSize = 0;

    // INVITE when sessionTimersRefreshMethod is "INVITE" in any letter case, otherwise UPDATE.
    SipMethod sessionTimersRefreshMethodEnum() const;
};

// Copies what the application set into the stack's configuration record, as the facade's start
// does before it creates the user agent. The sockets are not touched: the facade makes them from
// webSocketUrl and webSocketSettings (or host and port for TCP). iceServers and
// iceCandidatePoolSize belong to the call options, not the configuration. Texts that must be
// URIs (uri, registrarServer, contact_uri) are parsed here; one that does not parse stays unset.
void fillSettings(const UaSettings& from, Settings& into, Logger* logger = nullptr);

}  // namespace ortane
