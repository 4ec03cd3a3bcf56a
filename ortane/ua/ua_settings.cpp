/*
 * Transfers the application's settings to the stack's Settings record in a single pass over the
 * fields. An unset optional leaves the target's value alone, while plain fields and the two
 * REGISTER lists overwrite it every time. Address texts go through a parser on the way, with the
 * logger handed along.
 */
#include "ortane/ua/ua_settings.h"

#include "ortane/base/text.h"
#include "ortane/message/dial_target.h"
#include "ortane/ua/config.h"

namespace ortane {
namespace {

template <typename T>
void copyIfSet(const std::optional<T>& from, std::optional<T>& into) {
    if (from) {
        into = from;
    }
}

// Serves targets that hold a plain value; for an optional target, partial ordering selects the
// more specialised overload above.
template <typename T>
void copyIfSet(const std::optional<T>& from, T& into) {
    if (from) {
        into = *from;
    }
}

std::optional<URI> sipUriOf(const std::optional<std::string>& text, Logger* logger) {
    if (!text) {
        return std::nullopt;
    }
    // The first four characters are compared in lower case, so "SIP:host" is kept as written and
    // "host" becomes "sip:host". A text shorter than four is no problem, since substr from 0 only
    // shortens the piece.
    const bool hasScheme = lowerCaseAscii(text->substr(0, 4)) == "sip:";
    return URI::parse(hasScheme ? *text : "sip:" + *text, logger);
}

}  // namespace

SipMethod UaSettings::sessionTimersRefreshMethodEnum() const {
    return lowerCaseAscii(sessionTimersRefreshMethod) == "invite" ? SipMethod::INVITE
                                                                  : SipMethod::UPDATE;
}

void fillSettings(const UaSettings& from, Settings& into, Logger* logger) {
    copyIfSet(from.register_, into.register_);
    copyIfSet(from.register_expires, into.register_expires);
    into.register_extra_headers = from.registerParams.extraHeaders;
    into.register_extra_contact_uri_params = from.registerParams.extraContactUriParams;
    copyIfSet(from.userAgent, into.user_agent);
    if (from.uri) {
        into.uri = normalizeTarget(*from.uri, std::nullopt, logger);
    }
    copyIfSet(from.realm, into.realm);
    copyIfSet(from.authorizationUser, into.authorization_user);
    copyIfSet(from.password, into.password);
    copyIfSet(from.ha1, into.ha1);
    copyIfSet(from.displayName, into.display_name);
    copyIfSet(from.instanceId, into.instance_id);
    if (from.registrarServer) {
        // An empty result is assigned as well and clears a registrar already in the record.
        into.registrar_server = sipUriOf(from.registrarServer, logger);
    }
    if (from.contact_uri) {
        into.contact_uri = sipUriOf(from.contact_uri, logger);
    }
    copyIfSet(from.transportType, into.transportType);
    into.dtmf_mode = from.dtmfMode;
    into.session_timers = from.sessionTimers;
    into.session_timers_refresh_method = from.sessionTimersRefreshMethodEnum();
    into.ice_gathering_timeout = from.iceGatheringTimeout;
    into.connection_recovery_max_interval = from.connectionRecoveryMaxInterval;
    into.connection_recovery_min_interval = from.connectionRecoveryMinInterval;
    into.log_call_statistics = from.logCallStatistics;
    into.terminateOnAudioMediaPortZero = from.terminateOnMediaPortZero;
    into.sip_message_delay = from.sip_message_delay;
}

}  // namespace ortane
