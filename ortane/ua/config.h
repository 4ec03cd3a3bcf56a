#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/base/enums.h"
#include "ortane/base/exceptions.h"
#include "ortane/grammar/uri.h"

namespace ortane {

class Logger;
class RandomSource;
class SIPUASocketInterface;

using SocketList = std::vector<std::shared_ptr<SIPUASocketInterface>>;

// A socket list shows in a ConfigurationError as the JSON list of the sockets' URLs.
template <>
std::string ConfigurationError::toJson<SocketList>(const SocketList& sockets);

// The User-Agent text when the application gives none.
inline constexpr std::string_view kDefaultUserAgent = "Ortane SIP stack 1.0";

// The stack's configuration. The facade fills one from the application's UaSettings; the
// configuration load checks it field by field into the user agent's own record, which every part
// of the user agent then reads.
struct Settings {
    // Draws the via host from `random`.
    explicit Settings(RandomSource& random);

    // Digest user name; the load falls back to the user part of `uri`.
    std::optional<std::string> authorization_user;
    std::optional<std::string> password;
    // The realm a configured ha1 belongs to.
    std::optional<std::string> realm;
    // A precomputed MD5 HA1 (lower-case hex of user ":" realm ":" password).
    std::optional<std::string> ha1;
    std::optional<std::string> display_name;
    // The address of record: From of every request, To of REGISTER. Mandatory.
    std::optional<URI> uri;
    std::optional<URI> contact_uri;
    std::string user_agent = std::string(kDefaultUserAgent);
    // A UUID without "uuid:"; the REGISTER Contact's "+sip.instance".
    std::optional<std::string> instance_id;
    bool use_preloaded_route = false;
    bool session_timers = true;
    SipMethod session_timers_refresh_method = SipMethod::UPDATE;
    // Seconds until the load is complete, then milliseconds.
    int no_answer_timeout = 60;
    // Copied into DynamicSettings when the user agent starts. (`register` is a C++ keyword.)
    bool register_ = true;
    int register_expires = 600;  // seconds
    std::optional<URI> registrar_server;
    std::optional<std::vector<std::string>> register_extra_headers;
    std::optional<ParameterList> register_extra_contact_uri_params;
    DtmfMode dtmf_mode = DtmfMode::INFO;
    std::optional<TransportType> transportType;
    // Handed to the socket transport by the user agent, which then clears the list.
    SocketList sockets;
    int connection_recovery_max_interval = 30;  // seconds
    int connection_recovery_min_interval = 2;   // seconds
    // 12 random lower-case letters and digits and ".invalid": the sent-by host of every Via.
    std::string via_host;
    // Five random characters that start every Call-ID the stack makes; empty until derived.
    std::string call_id_prefix;
    // Host, port and URI parameters of `uri`: the default domain of dial targets; empty until
    // derived.
    std::string hostport_params;
    int ice_gathering_timeout = 500;  // milliseconds
    bool log_call_statistics = false;
    bool terminateOnAudioMediaPortZero = false;
    int sip_message_delay = 0;  // milliseconds

    // The record as the user agent logs it. The password and the HA1 are left out.
    std::string toString() const;
    // The secrets this record holds (password, ha1), for the application's log redactor.
    std::vector<std::string> secretValues() const;
};

// The one run-time switch: whether the user agent registers whenever its transport connects.
struct DynamicSettings {
    bool register_ = false;
};

// The checks of the configuration load, by parameter name, in the order they run. One shared,
// immutable instance.
class Checks {
public:
    using Check =
        std::function<void(const Settings& source, Settings& destination, Logger& logger)>;
    using Table = std::vector<std::pair<std::string, Check>>;

    static const Checks& instance();

    // Each throws ConfigurationError when its parameter is missing or invalid.
    const Table& mandatory() const { return mandatory_; }
    // Each copies its parameter when the source's value passes and otherwise keeps the
    // destination's.
    const Table& optional() const { return optional_; }

private:
    Checks();

    Table mandatory_;
    Table optional_;
};

// The configuration load: runs every mandatory check, then every optional one, logging each
// name. The first failure is logged ("Failed to load config: ...") and thrown again; the checks
// that ran keep their effect.
void load(const Settings& source, Settings& destination, Logger& logger);

// The values the user agent derives once its configuration is loaded and its transport exists:
// a new instance id when none was configured, the Call-ID prefix, hostport_params, the
// authorization user, the registrar, no_answer_timeout in milliseconds, and the contact URI
// (a random user at the via host with ";transport=<contactTransport>") unless one was configured,
// in which case its host becomes the via host. Needs `uri` (the load guarantees it).
void deriveSettings(Settings& configuration, std::string_view contactTransport,
                    RandomSource& random);

// The transport name of the contact URI: the transport type's name ("WS" when unset) or, for WS
// with a socket, that socket's via transport ("WSS" for a secure WebSocket).
std::string contactTransportName(const std::optional<TransportType>& transportType,
                                 const SIPUASocketInterface* socket);

}  // namespace ortane
