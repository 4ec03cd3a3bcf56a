/*
 * Follows an application's UaSettings until they are the configuration a user agent runs with.
 * fillSettings turns them into a source Settings, load checks that source and copies what passes
 * into a second one, and deriveSettings fills in what was left open. The fixture wraps the first
 * two steps, so a case changes a value on either side of fillSettings and looks at what load
 * leaves. A shared logger writes into a vector that tests search for the texts of the checks.
 */
#include "ortane/ua/ua_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ortane/base/logger.h"
#include "ortane/ua/config.h"
#include "ortane/ua/ua_contact.h"
#include "support/fake_random_source.h"
#include "support/fake_ua.h"

namespace ortane {
namespace {

using testing::FakeRandomSource;
using testing::RecordingLogSink;
using testing::RecordingSocket;

constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ConfigurationLoadTest : public ::testing::Test {
protected:
    // What the facade hands the user agent for the application's account.
    Settings accountSettings() {
        // A complete account that load accepts as it is, so when a case breaks one value, the
        // failure comes from that value.
        UaSettings ua;
        ua.uri = "sip:1001@example.com";
        ua.webSocketUrl = "wss://sip.example.com:5065";
        ua.authorizationUser = "1001";
        ua.password = "secret";
        ua.realm = "example.com";
        ua.displayName = "Front Desk";
        ua.transportType = TransportType::WS;
        ua.register_ = true;
        ua.dtmfMode = DtmfMode::RFC2833;
        return settingsFrom(ua);
    }

    Settings settingsFrom(const UaSettings& ua) {
        Settings settings(random);
        fillSettings(ua, settings, &logger);
        // fillSettings puts no socket in the list, so one is added here if there is an address or
        // the type is TCP. With type WS and no address the list stays empty, which the
        // missing-address test relies on.
        if (ua.webSocketUrl || ua.transportType == TransportType::TCP) {
            settings.sockets.push_back(std::make_shared<RecordingSocket>());
        }
        return settings;
    }

    // The configuration as the user agent holds it after its load.
    Settings loaded(const Settings& source) {
        // Starts from the defaults, so a value that load rejects shows up as the default. A
        // ConfigurationError passes through to the caller, which is why tests of failing loads
        // call load themselves.
        Settings destination(random);
        load(source, destination, logger);
        return destination;
    }

    // Compares level and whole message exactly, and searches everything recorded since the last
    // clear, so a line from an earlier load in the same test also counts.
    bool logged(LogLevel level, std::string_view text) const {
        for (const LogEvent& event : events) {
            if (event.level == level && event.message == text) {
                return true;
            }
        }
        return false;
    }

    FakeRandomSource random;
    // Declared before the logger, whose sink writes into it: members are destroyed in reverse
    // order, so the vector outlives the sink.
    std::vector<LogEvent> events;
    Logger logger{std::make_unique<RecordingLogSink>(events)};
};

TEST_F(ConfigurationLoadTest, MandatoryParametersFailWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        std::string message;
    };
    // An empty socket list gives two different errors. With type WS, as the account has it, the
    // address is reported as missing; with TCP the list itself is reported, written as [].
    const Case cases[] = {
        {"a WebSocket transport without an address (no built-in server)",
         [](Settings& s) { s.sockets.clear(); }, "Missing parameter: webSocketUrl"},
        {"no socket at all",
         [](Settings& s) {
             s.sockets.clear();
             s.transportType = TransportType::TCP;
         },
         "Invalid value [] for parameter \"sockets\""},
        {"no uri", [](Settings& s) { s.uri.reset(); }, "Missing parameter: uri"},
        {"no transport type", [](Settings& s) { s.transportType.reset(); },
         "Missing parameter: transport type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        Settings source = accountSettings();
        c.change(source);
        Settings destination(random);
        try {
            load(source, destination, logger);
            ADD_FAILURE() << "the load passed";
        } catch (const ConfigurationError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_TRUE(logged(LogLevel::error, "Failed to load config: " + c.message));
    }
}

TEST_F(ConfigurationLoadTest, AWebSocketAddressTheSocketRefusesIsNamedWithItsUrl) {
    Settings source = accountSettings();
    // The error writes a socket list as quoted URLs in brackets. The URL is the one
    // RecordingSocket reports, with a host ending in .test, and not the account's address.
    ConfigurationError error("sockets", source.sockets);
    EXPECT_EQ(error.message(),
              "Invalid value [\"wss://sip.example.test\"] for parameter \"sockets\"");
}

TEST_F(ConfigurationLoadTest, ChecksThatRanBeforeAFailureKeepTheirEffect) {
    Settings source = accountSettings();
    // load writes each value as its check passes and takes nothing back on failure. The sockets
    // and the uri are checked before the transport type, so both are in the destination when the
    // exception leaves.
    source.transportType.reset();
    Settings destination(random);
    EXPECT_THROW(load(source, destination, logger), ConfigurationError);
    EXPECT_EQ(destination.sockets.size(), 1u);
    EXPECT_EQ(destination.uri->toString(), "sip:1001@example.com");
    EXPECT_FALSE(destination.password);  // the optional checks never ran
}

TEST_F(ConfigurationLoadTest, LogsEachCheckByName) {
    // The result is dropped because the log is the subject: mandatory checks are logged at info,
    // optional ones at debug, with names in snake case even where the field is spelled
    // transportType.
    loaded(accountSettings());
    EXPECT_TRUE(logged(LogLevel::info, "Check mandatory parameter => sockets."));
    EXPECT_TRUE(logged(LogLevel::info, "Check mandatory parameter => transport_type."));
    EXPECT_TRUE(logged(LogLevel::debug, "Check optional parameter => authorization_user."));
    EXPECT_TRUE(logged(LogLevel::debug, "Check optional parameter => log_call_statistics."));
}

// A rejected optional value raises no error: load goes on and the destination keeps what it had.
// The changes are made on the source Settings, past fillSettings, so load's own checks are what is
// tested.
TEST_F(ConfigurationLoadTest, OptionalChecksCopyWhatPassesAndKeepTheDefaultsOtherwise) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        std::function<void(const Settings&)> expect;
    };
    // The instance id loses its prefix, so UUID: followed by kUuid is stored as kUuid alone. The
    // whole text must be a UUID, so the same value with -x behind it leaves the field empty.
    const Case cases[] = {
        {"register_expires 0 keeps 600", [](Settings& s) { s.register_expires = 0; },
         [](const Settings& s) { EXPECT_EQ(s.register_expires, 600); }},
        {"register_expires -5 keeps 600", [](Settings& s) { s.register_expires = -5; },
         [](const Settings& s) { EXPECT_EQ(s.register_expires, 600); }},
        {"register_expires 120", [](Settings& s) { s.register_expires = 120; },
         [](const Settings& s) { EXPECT_EQ(s.register_expires, 120); }},
        {"no_answer_timeout 0 keeps 60", [](Settings& s) { s.no_answer_timeout = 0; },
         [](const Settings& s) { EXPECT_EQ(s.no_answer_timeout, 60); }},
        {"instance id with its uuid: prefix",
         [](Settings& s) { s.instance_id = "UUID:" + std::string(kUuid); },
         [](const Settings& s) { EXPECT_EQ(s.instance_id, kUuid); }},
        {"invalid instance id", [](Settings& s) { s.instance_id = "not-a-uuid"; },
         [](const Settings& s) { EXPECT_FALSE(s.instance_id); }},
        {"instance id with text after the UUID",
         [](Settings& s) { s.instance_id = std::string(kUuid) + "-x"; },
         [](const Settings& s) { EXPECT_FALSE(s.instance_id); }},
        {"authorization user that fits in a quoted string",
         [](Settings& s) { s.authorization_user = "front desk"; },
         [](const Settings& s) { EXPECT_EQ(s.authorization_user, "front desk"); }},
        {"authorization user with a bare double quote",
         [](Settings& s) { s.authorization_user = "bo\"b"; },
         [](const Settings& s) { EXPECT_FALSE(s.authorization_user); }},
        {"registrar with a user part",
         [](Settings& s) { s.registrar_server = URI("sip", "bob", "registrar.example.com"); },
         [](const Settings& s) { EXPECT_FALSE(s.registrar_server); }},
        {"registrar without a user part",
         [](Settings& s) { s.registrar_server = URI("sip", std::nullopt, "reg.example.com"); },
         [](const Settings& s) {
             EXPECT_EQ(s.registrar_server->toString(), "sip:reg.example.com");
         }},
        {"refresh by INVITE",
         [](Settings& s) { s.session_timers_refresh_method = SipMethod::INVITE; },
         [](const Settings& s) { EXPECT_EQ(s.session_timers_refresh_method, SipMethod::INVITE); }},
        {"refresh by another method keeps UPDATE",
         [](Settings& s) { s.session_timers_refresh_method = SipMethod::BYE; },
         [](const Settings& s) { EXPECT_EQ(s.session_timers_refresh_method, SipMethod::UPDATE); }},
        {"a sips uri becomes sip", [](Settings& s) { s.uri->setScheme("sips"); },
         [](const Settings& s) { EXPECT_EQ(s.uri->toString(), "sip:1001@example.com"); }},
        {"a contact uri is never taken",
         [](Settings& s) { s.contact_uri = URI("sip", "c", "host.example.com"); },
         [](const Settings& s) { EXPECT_FALSE(s.contact_uri); }},
        {"the account's values", [](Settings&) {},
         [](const Settings& s) {
             EXPECT_EQ(s.password, "secret");
             EXPECT_EQ(s.realm, "example.com");
             EXPECT_EQ(s.display_name, "Front Desk");
             EXPECT_EQ(s.dtmf_mode, DtmfMode::RFC2833);
             EXPECT_TRUE(s.register_);
             EXPECT_EQ(s.user_agent, kDefaultUserAgent);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings source = accountSettings();
        c.change(source);
        c.expect(loaded(source));
    }
}

TEST_F(ConfigurationLoadTest, TheApplicationsSettingsBecomeTheConfiguration) {
    struct Case {
        const char* name;
        std::function<void(UaSettings&)> change;
        std::function<void(const Settings&)> expect;
    };
    // These cases start one step earlier, from what the application writes as text or leaves out.
    // An unset register_ differs from false, as it gives true. Lower-case invite is read as
    // INVITE, while bye falls back to UPDATE.
    const Case cases[] = {
        {"unset register still registers", [](UaSettings& u) { u.register_.reset(); },
         [](const Settings& s) { EXPECT_TRUE(s.register_); }},
        {"register false", [](UaSettings& u) { u.register_ = false; },
         [](const Settings& s) { EXPECT_FALSE(s.register_); }},
        {"refresh method invite", [](UaSettings& u) { u.sessionTimersRefreshMethod = "invite"; },
         [](const Settings& s) { EXPECT_EQ(s.session_timers_refresh_method, SipMethod::INVITE); }},
        {"refresh method other text", [](UaSettings& u) { u.sessionTimersRefreshMethod = "bye"; },
         [](const Settings& s) { EXPECT_EQ(s.session_timers_refresh_method, SipMethod::UPDATE); }},
        {"sips address", [](UaSettings& u) { u.uri = "sips:1001@example.com"; },
         [](const Settings& s) { EXPECT_EQ(s.uri->toString(), "sip:1001@example.com"); }},
        {"registrar without a scheme",
         [](UaSettings& u) { u.registrarServer = "registrar.example.com"; },
         [](const Settings& s) {
             EXPECT_EQ(s.registrar_server->toString(), "sip:registrar.example.com");
         }},
        {"registrar with a user is ignored",
         [](UaSettings& u) { u.registrarServer = "sip:bob@registrar.example.com"; },
         [](const Settings& s) { EXPECT_FALSE(s.registrar_server); }},
        {"user agent", [](UaSettings& u) { u.userAgent = "Nembra 2.0"; },
         [](const Settings& s) { EXPECT_EQ(s.user_agent, "Nembra 2.0"); }},
        {"register params",
         [](UaSettings& u) {
             u.registerParams.extraHeaders = {"X-Device: 7"};
             u.registerParams.extraContactUriParams = {{"app-id", "nembra"}};
         },
         [](const Settings& s) {
             EXPECT_EQ(s.register_extra_headers, std::vector<std::string>{"X-Device: 7"});
             EXPECT_EQ(s.register_extra_contact_uri_params, (ParameterList{{"app-id", "nembra"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uri, an address and the transport type are enough for a load, so an expected value
        // comes from the case's own change or from a default.
        UaSettings ua;
        ua.uri = "sip:1001@example.com";
        ua.webSocketUrl = "wss://sip.example.com:5065";
        ua.transportType = TransportType::WS;
        c.change(ua);
        c.expect(loaded(settingsFrom(ua)));
    }
}

TEST_F(ConfigurationLoadTest, WithoutAWebSocketAddressTheStartFailsInsteadOfUsingADefault) {
    UaSettings ua;
    ua.uri = "sip:1001@example.com";
    ua.password = "secret";
    ua.transportType = TransportType::WS;
    const Settings source = settingsFrom(ua);
    EXPECT_TRUE(source.sockets.empty());
    Settings destination(random);
    EXPECT_THROW(load(source, destination, logger), ConfigurationError);
    EXPECT_TRUE(logged(LogLevel::error, "Failed to load config: Missing parameter: webSocketUrl"));
}

TEST_F(ConfigurationLoadTest, DerivesTheUserAgentsOwnValues) {
    Settings configuration = loaded(accountSettings());
    const SIPUASocketInterface& socket = *configuration.sockets.front();
    deriveSettings(configuration, contactTransportName(configuration.transportType, &socket),
                   random);

    // The fixed 4 and the [89ab] place are the version and variant digits of a random UUID, so
    // arbitrary hex digits in the same layout would not do.
    EXPECT_TRUE(
        std::regex_match(*configuration.instance_id,
                         std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(configuration.call_id_prefix, std::regex("[a-z0-9]{5}")));
    EXPECT_EQ(configuration.hostport_params, "example.com");
    EXPECT_EQ(configuration.registrar_server->toString(), "sip:example.com");
    // load leaves the default of 60 seconds, and deriving turns it into milliseconds: 60 * 1000 =
    // 60000.
    EXPECT_EQ(configuration.no_answer_timeout, 60000);
    // No contact uri was configured, so the host is drawn: twelve characters under .invalid, a
    // domain reserved so that it does not resolve. The contact below repeats this host behind a
    // drawn user of eight characters.
    EXPECT_TRUE(std::regex_match(configuration.via_host, std::regex("[a-z0-9]{12}\\.invalid")));
    const UAContact contact(*configuration.contact_uri);
    EXPECT_TRUE(std::regex_match(
        contact.toString(),
        std::regex("<sip:[a-z0-9]{8}@" + configuration.via_host + ";transport=WSS>")))
        << contact.toString();

    // Every user agent draws its own values.
    Settings another = loaded(accountSettings());
    deriveSettings(another, "WSS", random);
    EXPECT_NE(another.via_host, configuration.via_host);
    EXPECT_NE(another.call_id_prefix, configuration.call_id_prefix);
    EXPECT_NE(another.contact_uri->user(), configuration.contact_uri->user());
    EXPECT_NE(another.instance_id, configuration.instance_id);
}

TEST_F(ConfigurationLoadTest, DerivedValuesFollowWhatWasConfigured) {
    Settings configuration = loaded(accountSettings());
    // These values are set between loading and deriving. The contact has to be set here, since
    // load does not take one from its source.
    configuration.uri = URI("sip", "1001", "example.com", 5065, {{"transport", "ws"}});
    configuration.authorization_user.reset();
    configuration.instance_id = std::string(kUuid);
    configuration.contact_uri = URI("sip", "me", "contact.example.com");
    deriveSettings(configuration, "WSS", random);

    // hostport_params keeps the port and the parameters, while the registrar below keeps the port
    // but loses the user and the parameters.
    EXPECT_EQ(configuration.hostport_params, "example.com:5065;transport=ws");
    EXPECT_EQ(configuration.authorization_user, "1001");
    EXPECT_EQ(configuration.registrar_server->toString(), "sip:example.com:5065");
    EXPECT_EQ(configuration.instance_id, kUuid);
    // A configured contact decides the host, so the drawn .invalid name is not used, and no
    // transport parameter is added to the contact itself.
    EXPECT_EQ(configuration.via_host, "contact.example.com");
    EXPECT_EQ(configuration.contact_uri->toString(), "sip:me@contact.example.com");
}

TEST(ContactTransportNameTest, NamesTheSocketsTransportForAWebSocket) {
    RecordingSocket socket;  // a secure WebSocket
    // For a WebSocket the socket gives the name. Without a type and a socket the name is WS, and
    // for TCP the socket has no say even though one is passed.
    EXPECT_EQ(contactTransportName(TransportType::WS, &socket), "WSS");
    EXPECT_EQ(contactTransportName(std::nullopt, nullptr), "WS");
    EXPECT_EQ(contactTransportName(TransportType::TCP, &socket), "TCP");
}

TEST_F(ConfigurationLoadTest, TheLoggedTextLeavesOutTheSecrets) {
    Settings configuration = loaded(accountSettings());
    configuration.ha1 = "09ec6ba7caab97cb9ce110394c4064da";
    // Even the field name password must be missing, and just the start of ha1 is searched for, so
    // a shortened value would be found too. The last two checks make sure that ordinary fields are
    // still printed.
    const std::string text = configuration.toString();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("09b1b832"), std::string::npos) << text;
    EXPECT_EQ(text.find("password"), std::string::npos) << text;
    EXPECT_NE(text.find("uri: \"sip:1001@example.com\""), std::string::npos) << text;
    EXPECT_NE(text.find("authorization_user: \"1001\""), std::string::npos) << text;

    EXPECT_EQ(configuration.secretValues(),
              (std::vector<std::string>{"secret", "09ec6ba7caab97cb9ce110394c4064da"}));
    Settings empty(random);
    empty.password = "";
    EXPECT_TRUE(empty.secretValues().empty());
}

TEST(UAContactTest, WritesTheContactHeaderValue) {
    struct Case {
        const char* name;
        bool anonymous;
        bool outbound;
        std::optional<std::string> pub_gruu;
        std::optional<std::string> temp_gruu;
        std::string expected;
    };
    // An anonymous contact takes the temporary GRUU, any other the public one, so with both set
    // and anonymous false the public one is written. If the matching GRUU is unset, the uri or the
    // fixed anonymous address is used, and ;ob follows when outbound is set. A GRUU is written
    // unchanged, without ;ob even if outbound is true.
    const Case cases[] = {
        {"plain", false, false, {}, {}, "<sip:abcdefgh@host.invalid;transport=WSS>"},
        {"outbound", false, true, {}, {}, "<sip:abcdefgh@host.invalid;transport=WSS;ob>"},
        {"public GRUU", false, true, "sip:a@b;gr=x", "sip:t@b;gr", "<sip:a@b;gr=x>"},
        {"anonymous",
         true,
         false,
         "sip:a@b;gr=x",
         {},
         "<sip:anonymous@anonymous.invalid;transport=ws>"},
        {"anonymous outbound",
         true,
         true,
         {},
         {},
         "<sip:anonymous@anonymous.invalid;transport=ws;ob>"},
        {"temporary GRUU", true, true, {}, "sip:t@b;gr", "<sip:t@b;gr>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UAContact contact(
            URI("sip", "abcdefgh", "host.invalid", std::nullopt, {{"transport", "WSS"}}));
        contact.anonymous = c.anonymous;
        contact.outbound = c.outbound;
        contact.pub_gruu = c.pub_gruu;
        contact.temp_gruu = c.temp_gruu;
        EXPECT_EQ(contact.toString(), c.expected);
        // Either GRUU counts here, whichever the text uses: the anonymous case has a public GRUU
        // and reports true, although its text is the anonymous address.
        EXPECT_EQ(contact.hasGruu(), c.pub_gruu || c.temp_gruu);
    }
}

}  // namespace
}  // namespace ortane
