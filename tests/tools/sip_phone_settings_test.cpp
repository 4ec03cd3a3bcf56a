/*
 * Covers two steps between the parsed options and a running phone: phoneUaSettings, which turns
 * SipPhoneOptions into the UaSettings of the SIP stack, and PhoneLogSink, which filters log lines
 * by level and masks secrets before they reach the stream. The settings tests fill the options
 * directly, without a command line. The log tests write through a Logger and then search the
 * collected text for what must be gone.
 */
#include <gtest/gtest.h>

#include <QString>
#include <sstream>

#include "tools/sip_phone/phone_log.h"
#include "tools/sip_phone/phone_ua_settings.h"

namespace ortane::tools {
namespace {

// Without a realm the field stays empty, which makes phoneUaSettings fall back to the host of the
// URL.
SipPhoneOptions account(std::string url, std::optional<std::string> realm = std::nullopt) {
    SipPhoneOptions options;
    options.webSocketUrl = std::move(url);
    options.user = "alice";
    options.password = "s3cret";
    options.realm = std::move(realm);
    return options;
}

TEST(SipPhoneSettingsTest, TheRealmIsGivenOrTheWebSocketHost) {
    const struct {
        SipPhoneOptions options;
        std::string aor;
    } cases[] = {
        {account("wss://pbx.example.test:5065"), "sip:alice@pbx.example.test"},
        {account("wss://pbx.example.test/sip?x=1"), "sip:alice@pbx.example.test"},
        {account("wss://[2001:db8::1]:5065/ws"), "sip:alice@[2001:db8::1]"},
        {account("wss://127.0.0.1:5065", "acme.example"), "sip:alice@acme.example"},
    };
    // Port, path and query are cut from the host, but the brackets of an IPv6 address stay. A
    // given realm replaces the host in the address too, so the expected realm is simply what
    // follows "sip:alice@".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.webSocketUrl);
        const UaSettings settings = phoneUaSettings(c.options);
        EXPECT_EQ(settings.uri, c.aor);
        EXPECT_EQ(settings.realm, c.aor.substr(std::string("sip:alice@").size()));
    }
}

TEST(SipPhoneSettingsTest, TheAccountRegistersOverTheCheckedWebSocket) {
    SipPhoneOptions options = account("wss://127.0.0.1:5065", "interop.example");
    options.caFile = "/run/test-ca.pem";
    options.registerExpires = 10;
    options.displayName = "<b>Bob</b>";

    const UaSettings settings = phoneUaSettings(options);
    EXPECT_EQ(settings.displayName, "<b>Bob</b>");
    EXPECT_EQ(settings.transportType, TransportType::WS);
    EXPECT_EQ(settings.webSocketUrl, "wss://127.0.0.1:5065");
    EXPECT_EQ(settings.webSocketSettings.extraCaBundlePath, "/run/test-ca.pem");
    EXPECT_EQ(settings.webSocketSettings.pingInterval, std::chrono::milliseconds(10'000));
    EXPECT_EQ(settings.register_, true);
    EXPECT_EQ(settings.register_expires, 10);
    EXPECT_EQ(settings.authorizationUser, "alice");
    EXPECT_EQ(settings.password, "s3cret");
    EXPECT_EQ(settings.dtmfMode, DtmfMode::RFC2833);

    EXPECT_FALSE(settings.iceServers.empty());  // the stack's default STUN server

    // Loopback media and a fixed media address each leave the list of ICE servers empty, unlike
    // the default above. With no --register-expires value the setting stays unset and is not
    // filled with a number.
    SipPhoneOptions onOneMachine = account("wss://h");
    onOneMachine.loopbackMedia = true;
    const UaSettings loopback = phoneUaSettings(onOneMachine);
    EXPECT_TRUE(loopback.iceServers.empty());
    EXPECT_EQ(loopback.register_expires, std::nullopt);

    SipPhoneOptions onTestHost = account("wss://h");
    onTestHost.mediaAddress = "10.20.0.2";
    EXPECT_TRUE(phoneUaSettings(onTestHost).iceServers.empty());
}

TEST(SipPhoneLogTest, PrintsLinesFromItsLevelWithEverySecretMasked) {
    std::ostringstream out;
    PhoneSecrets secrets;
    // The secrets are registered only after the sink is built, so the sink has to see later
    // additions. Both out and secrets are declared before logger and therefore outlive it.
    Logger logger(std::make_unique<PhoneLogSink>(out, false, LogLevel::info, secrets));
    secrets.registerSecret("s3cret-pass");
    secrets.registerSecret("0123456789abcdef0123456789abcdef");  // an HA1

    // Debug lies below the sink's info level, so the whole line must be dropped.
    logger.d("not shown s3cret-pass");
    logger.i("password=s3cret-pass; ha1 0123456789abcdef0123456789abcdef");
    // The error call carries two more texts besides the message, and each must be masked as well.
    logger.e("failed", std::string("with s3cret-pass"), std::string("at s3cret-pass"));

    const std::string text = out.str();
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos) << text;
    // This is one half of the registered value, so a partly masked hash would be found too.
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.find("not shown"), std::string::npos) << text;
    // The application's redactor also takes the whole password field.
    EXPECT_NE(text.find("[private field redacted]; ha1 [redacted]"), std::string::npos) << text;
    EXPECT_NE(text.find("with [redacted]"), std::string::npos) << text;
    EXPECT_NE(text.find("at [redacted]"), std::string::npos) << text;
}

TEST(SipPhoneLogTest, DigestResponsesAndMediaCredentialsNeverReachTheLog) {
    std::ostringstream out;
    PhoneSecrets secrets;
    // No secret is registered here: the values must be recognised by where they stand in the SIP
    // and SDP text. The debug level lets both messages through to the masking.
    Logger logger(std::make_unique<PhoneLogSink>(out, false, LogLevel::debug, secrets));
    logger.d(
        "sending message:\n\nREGISTER sip:example.com SIP/2.0\r\n"
        "Authorization: Digest username=\"alice\", realm=\"example.com\", nonce=\"n\", "
        "uri=\"sip:example.com\", response=\"6629fae49393a05397450978507c4ef1\"\r\n"
        "Content-Length: 0\r\n\r\n");
    logger.d(
        "received message:\n\nINVITE sip:alice@example.com SIP/2.0\r\n"
        "Content-Type: application/sdp\r\n\r\n"
        "v=0\r\na=ice-ufrag:Ufr4\r\na=ice-pwd:asd88fgpdd777uzjYhagZg\r\n");

    const std::string text = out.str();
    EXPECT_EQ(text.find("6629fae49393a05397450978507c4ef1"), std::string::npos) << text;
    // The field name has to go together with its value, not only the hash.
    EXPECT_EQ(text.find("response="), std::string::npos) << text;
    EXPECT_EQ(text.find("asd88fgpdd777uzjYhagZg"), std::string::npos) << text;
}

}  // namespace
}  // namespace ortane::tools
