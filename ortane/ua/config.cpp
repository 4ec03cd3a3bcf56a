/*
 * Checks given settings, copies them to a working configuration and fills in what follows from
 * them. load() runs the mandatory checks, where a missing value throws ConfigurationError, then
 * the optional ones, where a value that fails its test is dropped and the destination's stays.
 * deriveSettings() comes after load(), because it needs the URI and the accepted optional values,
 * and it must run once per configuration. The rest turns settings into text and lists the secrets.
 */
#include "ortane/ua/config.h"

#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/text.h"
#include "ortane/grammar/grammar.h"
#include "ortane/transport/socket_interface.h"

namespace ortane {
namespace {

constexpr std::size_t kViaHostTokenLength = 12;
constexpr std::size_t kCallIdPrefixLength = 5;
constexpr std::size_t kContactUserLength = 8;
constexpr std::string_view kUuidPrefix = "uuid:";

// Builds a JSON array of the socket addresses; an empty pointer is written as null, and an empty
// list gives "[]".
std::string socketListJson(const SocketList& sockets) {
    std::string json = "[";
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        json += i == 0 ? "" : ",";
        json += sockets[i] ? jsonText(std::string_view(sockets[i]->url())) : "null";
    }
    return json + "]";
}

// Every "sip:" removed, in any letter case.
std::string withoutSipSchemes(const std::string& text) {
    // Searched in lower case but copied from the original, so the other text keeps its case:
    // "SIP:Host" gives "Host". Near the end compare() sees fewer than four characters and cannot
    // match.
    const std::string lower = lowerCaseAscii(text);
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        if (lower.compare(i, 4, "sip:") == 0) {
            i += 4;
        } else {
            result += text[i++];
        }
    }
    return result;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowerCaseAscii(text.substr(0, prefix.size())) == prefix;
}

// Whether the whole text matches the rule (a matching prefix is not enough).
bool parsesWholly(std::string_view text, std::string_view rule, Logger& logger) {
    return Grammar::parse(text, rule, GrammarOptions{.logger = &logger, .whole_input = true}).ok();
}

// --- mandatory checks ---

void checkSockets(const Settings& source, Settings& destination, Logger&) {
    if (source.sockets.empty()) {
        // Without an address there is no WebSocket; say which setting is missing.
        if (source.transportType == TransportType::WS) {
            throw ConfigurationError("webSocketUrl");
        }
        throw ConfigurationError("sockets", source.sockets);
    }
    destination.sockets = source.sockets;
}

void checkUri(const Settings& source, Settings& destination, Logger&) {
    // A URI already in the destination satisfies the check when the source has none.
    if (!source.uri && !destination.uri) {
        throw ConfigurationError("uri");
    }
    if (source.uri) {
        URI uri = *source.uri;
        // Any other scheme is replaced by "sip", and "sips:" counts as another, since its fourth
        // character is not a colon.
        if (!startsWithIgnoringCase(uri.toString(), "sip:")) {
            uri.setScheme("sip");
        }
        destination.uri = std::move(uri);
    }
}

void checkTransportType(const Settings& source, Settings& destination, Logger&) {
    if (!source.transportType && !destination.transportType) {
        throw ConfigurationError("transport type");
    }
    if (source.transportType) {
        destination.transportType = source.transportType;
    }
}

// --- optional checks ---

void checkAuthorizationUser(const Settings& source, Settings& destination, Logger& logger) {
    // The user name is written inside a quoted string of the Authorization header.
    if (source.authorization_user &&
        parsesWholly("\"" + *source.authorization_user + "\"", "quoted_string", logger)) {
        // A name that fails the rule is dropped without an error; deriveSettings() then uses the
        // URI's user if no name is set. A bare quotation mark in the name fails, as it would end
        // the string early.
        destination.authorization_user = source.authorization_user;
    }
}

void checkInstanceId(const Settings& source, Settings& destination, Logger& logger) {
    if (!source.instance_id) {
        return;
    }
    std::string_view id = *source.instance_id;
    // The prefix is optional and not stored: a UUID with or without it gives the same result.
    if (startsWithIgnoringCase(id, kUuidPrefix)) {
        id.remove_prefix(kUuidPrefix.size());
    }
    if (parsesWholly(id, "uuid", logger)) {
        destination.instance_id = std::string(id);
    }
}

void checkRegistrarServer(const Settings& source, Settings& destination, Logger&) {
    // A registrar with a user part is no registrar; the derived one is used instead.
    if (source.registrar_server && !source.registrar_server->user()) {
        destination.registrar_server = source.registrar_server;
    }
}

// Field is a pointer to a member, fixed at compile time, so the lambda captures nothing. The
// source's value always overwrites the destination's, unlike in the two templates below.
template <auto Field>
Checks::Check copied() {
    return [](const Settings& source, Settings& destination, Logger&) {
        destination.*Field = source.*Field;
    };
}

template <auto Field>
Checks::Check copiedIfSet() {
    return [](const Settings& source, Settings& destination, Logger&) {
        if (source.*Field) {
            destination.*Field = source.*Field;
        }
    };
}

// Zero and negative values keep the destination's value.
template <auto Field>
Checks::Check copiedIfPositive() {
    return [](const Settings& source, Settings& destination, Logger&) {
        if (source.*Field > 0) {
            destination.*Field = source.*Field;
        }
    };
}

// Holds the place of a setting that is not taken from the source: contact_uri stays as the
// destination has it, or is built by deriveSettings().
void ignored(const Settings&, Settings&, Logger&) {}

void checkRefreshMethod(const Settings& source, Settings& destination, Logger&) {
    const SipMethod method = source.session_timers_refresh_method;
    // Session timers can be refreshed by INVITE or UPDATE only; another method keeps the
    // destination's.
    if (method == SipMethod::INVITE || method == SipMethod::UPDATE) {
        destination.session_timers_refresh_method = method;
    }
}

// "{name: value, ...}", values as JSON where they are plain values.
class SettingsText {
public:
    void text(std::string_view name, const std::optional<std::string>& value) {
        raw(name, value ? jsonText(std::string_view(*value)) : "null");
    }
    void uri(std::string_view name, const std::optional<URI>& value) {
        text(name, value ? std::optional<std::string>(value->toString()) : std::nullopt);
    }
    void flag(std::string_view name, bool value) { raw(name, jsonText(value)); }
    void number(std::string_view name, int value) { raw(name, jsonText(std::int64_t{value})); }
    void raw(std::string_view name, std::string_view value) {
        // The first entry brings the opening brace, so finish() needs at least one entry before
        // it. Two entries read as {register: true, register_expires: 600}.
        text_ += text_.empty() ? "{" : ", ";
        text_ += std::string(name) + ": " + std::string(value);
    }
    std::string finish() const { return text_ + "}"; }

private:
    std::string text_;
};

std::string transportTypeName(TransportType type) {
    return type == TransportType::WS ? "WS" : "TCP";
}

}  // namespace

// Lets a ConfigurationError show a socket list by its addresses.
template <>
std::string ConfigurationError::toJson<SocketList>(const SocketList& sockets) {
    return socketListJson(sockets);
}

// The reserved top-level domain .invalid never resolves, so the made-up host cannot name a real
// machine.
Settings::Settings(RandomSource& random)
    : via_host(createRandomToken(random, kViaHostTokenLength) + ".invalid") {}

// The password and ha1 are not written, and extra header lines appear only as a count such as "2
// lines".
std::string Settings::toString() const {
    SettingsText out;
    out.text("authorization_user", authorization_user);
    out.text("realm", realm);
    out.text("display_name", display_name);
    out.uri("uri", uri);
    out.uri("contact_uri", contact_uri);
    out.text("user_agent", user_agent);
    out.text("instance_id", instance_id);
    out.flag("session_timers", session_timers);
    out.raw("session_timers_refresh_method",
            SipMethodHelper::getName(session_timers_refresh_method));
    out.number("no_answer_timeout", no_answer_timeout);
    out.flag("register", register_);
    out.number("register_expires", register_expires);
    out.uri("registrar_server", registrar_server);
    out.raw("register_extra_headers",
            register_extra_headers ? std::to_string(register_extra_headers->size()) + " lines"
                                   : "null");
    // Qualified because the member toString() hides the namespace's function.
    out.raw("dtmf_mode", ortane::toString(dtmf_mode));
    out.raw("transportType", transportType ? transportTypeName(*transportType) : "null");
    out.raw("sockets", socketListJson(sockets));
    out.number("connection_recovery_max_interval", connection_recovery_max_interval);
    out.number("connection_recovery_min_interval", connection_recovery_min_interval);
    out.text("via_host", via_host);
    out.number("ice_gathering_timeout", ice_gathering_timeout);
    return out.finish();
}

std::vector<std::string> Settings::secretValues() const {
    std::vector<std::string> secrets;
    // Pointers, so that the loop makes no extra copies of the secrets; unset and empty ones are
    // left out.
    for (const auto* secret : {&password, &ha1}) {
        if (*secret && !(*secret)->empty()) {
            secrets.push_back(**secret);
        }
    }
    return secrets;
}

// Pairs each setting's name, which load() logs, with its check. A field without an entry here is
// not copied by load().
Checks::Checks()
    : mandatory_{
          {"sockets", checkSockets},
          {"uri", checkUri},
          {"transport_type", checkTransportType},
      },
      optional_{
          {"authorization_user", checkAuthorizationUser},
          {"user_agent", copied<&Settings::user_agent>()},
          {"connection_recovery_max_interval",
           copied<&Settings::connection_recovery_max_interval>()},
          {"connection_recovery_min_interval",
           copied<&Settings::connection_recovery_min_interval>()},
          {"contact_uri", ignored},
          {"display_name", copiedIfSet<&Settings::display_name>()},
          {"instance_id", checkInstanceId},
          {"no_answer_timeout", copiedIfPositive<&Settings::no_answer_timeout>()},
          {"session_timers", copied<&Settings::session_timers>()},
          {"session_timers_refresh_method", checkRefreshMethod},
          {"password", copiedIfSet<&Settings::password>()},
          {"realm", copiedIfSet<&Settings::realm>()},
          {"ha1", copiedIfSet<&Settings::ha1>()},
          {"register", copied<&Settings::register_>()},
          {"register_expires", copiedIfPositive<&Settings::register_expires>()},
          {"registrar_server", checkRegistrarServer},
          {"register_extra_headers", copiedIfSet<&Settings::register_extra_headers>()},
          {"register_extra_contact_uri_params",
           copiedIfSet<&Settings::register_extra_contact_uri_params>()},
          {"use_preloaded_route", copied<&Settings::use_preloaded_route>()},
          {"dtmf_mode", copied<&Settings::dtmf_mode>()},
          {"ice_gathering_timeout", copied<&Settings::ice_gathering_timeout>()},
          {"log_call_statistics", copied<&Settings::log_call_statistics>()},
      } {}

const Checks& Checks::instance() {
    // Built on the first call, which the language makes thread-safe.
    static const Checks checks;
    return checks;
}

void load(const Settings& source, Settings& destination, Logger& logger) {
    const Checks& checks = Checks::instance();
    // A failed check ends the run at once: checks before it have already written to the
    // destination, and the caller gets the same exception after it is logged. Mandatory checks go
    // first, so their failure leaves the optional fields untouched.
    try {
        for (const auto& [name, check] : checks.mandatory()) {
            logger.i("Check mandatory parameter => " + name + ".");
            check(source, destination, logger);
        }
        for (const auto& [name, check] : checks.optional()) {
            logger.d("Check optional parameter => " + name + ".");
            check(source, destination, logger);
        }
    } catch (const std::exception& failure) {
        logger.e("Failed to load config: " + std::string(failure.what()));
        throw;
    }
}

void deriveSettings(Settings& configuration, std::string_view contactTransport,
                    RandomSource& random) {
    // Without a URI value() throws std::bad_optional_access. The reference points into the
    // configuration, so the steps below change copies of it.
    const URI& uri = configuration.uri.value();
    if (!configuration.instance_id) {
        configuration.instance_id = newUUID(random);
    }
    configuration.call_id_prefix = createRandomToken(random, kCallIdPrefixLength);

    // Only the user and the scheme go: user 100 at host h with port 5070 gives "h:5070", and
    // parameters stay.
    URI hostport = uri;
    hostport.setUser(std::nullopt);
    configuration.hostport_params = withoutSipSchemes(hostport.toString());

    if (!configuration.authorization_user) {
        configuration.authorization_user = uri.user();
    }
    if (!configuration.registrar_server) {
        // Unlike hostport_params, the registrar also loses parameters and headers.
        URI registrar = uri;
        registrar.setUser(std::nullopt);
        registrar.clearParams();
        registrar.clearHeaders();
        configuration.registrar_server = std::move(registrar);
    }
    // Scaled in place: 60 becomes 60000, and a second call would scale it again.
    configuration.no_answer_timeout *= 1000;

    // Both branches make via_host and the contact agree on the host: a given contact sets
    // via_host, and otherwise via_host goes into a new contact with a random user.
    if (configuration.contact_uri) {
        configuration.via_host = configuration.contact_uri->host();
    } else {
        configuration.contact_uri =
            URI("sip", createRandomToken(random, kContactUserLength), configuration.via_host,
                std::nullopt, {{"transport", std::string(contactTransport)}});
    }
}

// An unset type counts as WS. A WS socket names its own token, so one that reports "WSS" gives
// "WSS"; without a socket the result is "WS". For TCP the socket is not asked.
std::string contactTransportName(const std::optional<TransportType>& transportType,
                                 const SIPUASocketInterface* socket) {
    const std::string name = transportType ? transportTypeName(*transportType) : "WS";
    if (name == "WS" && socket != nullptr) {
        return socket->via_transport();
    }
    return name;
}

}  // namespace ortane
