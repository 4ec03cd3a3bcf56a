#include "lib/core/diagnostics/log_redactor.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <stdexcept>
#include <vector>

namespace nembra {
namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class LogRedactorTest : public ::testing::Test {
protected:
    LogRedactor redactor{QStringLiteral("0123456789abcdef")};
};

struct ExactCase {
    const char* name;
    const char* input;
    const char* expected;
};

TEST_F(LogRedactorTest, RulesGiveTheExpectedLine) {
    const std::vector<ExactCase> cases = {
        {"ordinary text", "Call answered after 3 rings", "Call answered after 3 rings"},
        {"clock time", "Timer fired at 10:20:30", "Timer fired at 10:20:30"},
        {"utc timestamp", "at 2024-05-01T10:20:30.123Z", "at 2024-05-01T10:20:30.123Z"},
        {"date alone", "due 2024-05-01", "due [number]"},
        {"six digits", "code 123456", "code 123456"},
        {"phone number", "call +1 (555) 010-0199 now", "call [number] now"},
        {"ipv4", "10.1.2.3 and 999.999.999.999", "[ip] and [ip]"},
        {"ipv6 with zone", "peer fe80::1%en0 up", "peer [ip] up"},
        {"folded authorization",
         "Authorization: Digest username=\"a\",\r\n realm=\"b\"\r\nCSeq: 1 REGISTER",
         "[authentication header redacted]\r\nCSeq: 1 REGISTER"},
        {"blanks before colon", "Authorization  : Digest response=\"9a8b\"",
         "[authentication header redacted]"},
        {"auth token header", "x-auth-token :abc123", "[authentication header redacted]"},
        {"quoted password", "{\"password\": \"hunter 2\"}", "{[private field redacted]}"},
        {"escaped quote in password", R"({"password":"p\"ss w0rd"})", "{[private field redacted]}"},
        {"bare display name", "displayName=Alice joined", "[private field redacted] joined"},
        {"bearer", "sent Bearer abc.def-ghi to server", "sent [credential redacted] to server"},
        {"bearer after no-break space", "Bearer\u00a0abc", "[credential redacted]"},
        {"basic", "Basic dXNlcjpwYXNz, retry", "[credential redacted], retry"},
        {"terminal and control characters",
         "\x1b[31mred\x1b[0m a\x01"
         "b\tc",
         "red ab\tc"},
        {"websocket endpoint", "connecting to wss://sip.example.com:7443/ws now",
         "connecting to [endpoint] now"},
        {"sip address", "dialing <sip:+15550100@pbx.example.com>", "dialing <[sip address]>"},
        {"identity line keeps its line end",
         "From: \"Alice\" <sip:1001@pbx>;tag=1\r\nCSeq: 1 INVITE",
         "[SIP identity redacted]\r\nCSeq: 1 INVITE"},
        {"compact and spaced identity headers",
         "From : Alice\r\nf: Bob\r\nt:Carol\r\nm: <x>\r\ni: 8fj3\r\nCall-ID\t: 8fj3\r\nV :host",
         "[SIP identity redacted]\r\n[SIP identity redacted]\r\n[SIP identity redacted]\r\n"
         "[SIP identity redacted]\r\n[SIP identity redacted]\r\n[SIP identity redacted]\r\n"
         "[SIP identity redacted]"},
        {"line separator ends a line", "note\u2028to: Carol", "note\u2028[SIP identity redacted]"},
        {"output device", "output: GUID = {0.0.1.00000000}.{4f8e}", "output: guid = [identifier]"},
        {"uuid", "device 3f2504e0-4f89-11d3-9a0c-0305e82c3301 ready", "device [identifier] ready"},
        {"web token", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_nature-1", "jwt [token]"},
        {"hex run", "hash 9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d end", "hash [identifier] end"},
        {"unix home", "/home/alice/.config/nembra/log.txt", "[user-home]/.config/nembra/log.txt"},
        {"windows home", "C:\\Users\\alice\\AppData\\x", "[user-home]\\AppData\\x"},
        {"e-mail", "mail alice.smith@example.com", "mail [address]"},
        {"sdp lines",
         "Local description:\r\nv=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\n"
         "t=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:F7gI\r\n"
         "a=ice-pwd:x9cmlYzichV2XlhiMu8g\r\na=fingerprint:sha-256 D2:FA:0E\r\n"
         "a=candidate:1 1 UDP 2122 192.0.2.7 54321 typ host\r\na=rtpmap:111 opus/48000/2",
         "Local description:\r\n[media detail redacted]\r\n[media detail redacted]\r\n"
         "[media detail redacted]\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
         "[media detail redacted]\r\n[media detail redacted]\r\n[media detail redacted]\r\n"
         "[media detail redacted]\r\n[media detail redacted]\r\na=rtpmap:111 opus/48000/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactor.clean(text(c.input)), text(c.expected));
    }
}

struct LeakCase {
    const char* name;
    const char* input;
    std::vector<const char*> forbidden;
    std::vector<const char*> kept;
};

TEST_F(LogRedactorTest, MessagesLoseTheirSecretsAndKeepTheirShape) {
    redactor.registerSecrets({QStringLiteral("acme-corp")});
    const std::vector<LeakCase> cases = {
        {"register with digest",
         "REGISTER sip:pbx.example.com SIP/2.0\r\n"
         "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK4b43c\r\n"
         "Max-Forwards: 69\r\n"
         "To: <sip:1001@pbx.example.com>\r\n"
         "From: \"Alice\" <sip:1001@pbx.example.com>;tag=abc123\r\n"
         "Call-ID: 8fj3k2l1mn0p\r\n"
         "CSeq: 2 REGISTER\r\n"
         "Authorization: Digest algorithm=MD5, username=\"user_1001\", realm=\"pbx.example.com\", "
         "nonce=\"5f2b8c1d9e\", uri=\"sip:pbx.example.com\", "
         "response=\"9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d\", cnonce=\"q8w7e6r5\", nc=00000001, "
         "qop=auth\r\n"
         "Contact: <sip:x7k2@df7jal23ls0d.invalid;transport=ws>;expires=600\r\n"
         "Content-Length: 0\r\n\r\n",
         {"pbx.example.com", "df7jal23ls0d", "1001", "Alice", "8fj3k2l1mn0p", "5f2b8c1d9e",
          "9a8b7c6d", "q8w7e6r5", "x7k2", "z9hG4bK4b43c"},
         {"Max-Forwards: 69\r\n", "CSeq: 2 REGISTER\r\n", "[authentication header redacted]\r\n"}},
        {"invite with compact headers and sdp",
         "INVITE sip:+15550100199@pbx.example.com SIP/2.0\r\n"
         "v: SIP/2.0/WSS 192.0.2.10;branch=z9hG4bKnashds8\r\n"
         "f: \"Bob\" <sip:2002@pbx.example.com>;tag=x1\r\n"
         "t : <sip:+15550100199@pbx.example.com>\r\n"
         "i: a84b4c76e66710\r\n"
         "m: <sip:2002@192.0.2.10:5060;transport=ws>\r\n"
         "CSeq: 1 INVITE\r\n"
         "Content-Type: application/sdp\r\n\r\n"
         "v=0\r\no=- 4611731400430051336 2 IN IP4 192.0.2.10\r\n"
         "a=ice-ufrag:F7gI\r\na=ice-pwd:x9cmlYzichV2XlhiMu8g\r\n"
         "a=fingerprint:sha-256 D2:FA:0E:7C\r\n",
         {"15550100199", "192.0.2.10", "nashds8", "Bob", "2002", "a84b4c76e66710", "F7gI",
          "x9cmlYzichV2XlhiMu8g", "D2:FA", "4611731400430051336"},
         {"CSeq: 1 INVITE\r\n", "Content-Type: application/sdp\n[body omitted]"}},
        {"rest request",
         "POST https://api.example.com:8443/v2/user_auth HTTP/1.1\r\n"
         "X-Auth-Token: 4c2e1f0a9b8d7c6e\r\n"
         "Content-Type: application/json\r\n\r\n"
         "{\"data\":{\"credentials\":\"0a1b2c3d\",\"account_name\":\"acme-corp\"}}",
         {"api.example.com", "4c2e1f0a9b8d7c6e", "0a1b2c3d", "acme-corp"},
         {"POST [endpoint] HTTP/1.1", "Content-Type: application/json", "\"account_name\":"}},
        {"rest response",
         "{\"auth_token\":\"eyJhbGciOiJSUzI1NiJ9.eyJhY2NvdW50In0.c2lnbmF0dXJl\",\"data\":{"
         "\"account_id\":\"a1b2c3d4e5f60718293a4b5c6d7e8f90\",\"owner_id\":\"0f1e2d3c4b5a6978\","
         "\"credentials\":\"f3c01a2b\"},\"status\":\"success\"}",
         {"eyJ", "c2lnbmF0dXJl", "a1b2c3d4", "0f1e2d3c", "f3c01a2b"},
         {"\"status\":\"success\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cleaned = redactor.clean(text(c.input));
        for (const char* secret : c.forbidden) {
            EXPECT_FALSE(cleaned.contains(text(secret)))
                << secret << " in " << cleaned.toStdString();
        }
        for (const char* kept : c.kept) {
            EXPECT_TRUE(cleaned.contains(text(kept)))
                << kept << " not in " << cleaned.toStdString();
        }
    }
}

TEST_F(LogRedactorTest, RegisteredSecretsAreReplacedLongestFirst) {
    redactor.registerSecrets({QStringLiteral("pass"), QStringLiteral("password1234"),
                              QStringLiteral("bob"), QStringLiteral("wxyz"), QString()});
    const std::vector<ExactCase> cases = {
        {"longer secret holds a shorter one", "login password1234 ok", "login [redacted] ok"},
        {"four letters inside a word", "awxyzb", "a[redacted]b"},
        {"three letters standing apart", "hi bob", "hi [redacted]"},
        {"three letters inside a word", "bobby", "bobby"},
        {"three letters next to a replaced secret", "passbob", "[redacted][redacted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactor.clean(text(c.input)), text(c.expected));
    }
    EXPECT_EQ(redactor.secrets().size(), 4);
}

QString numbered(int i) {
    return QStringLiteral("Zebra%1").arg(i, 3, 10, QChar(u'0'));
}

TEST_F(LogRedactorTest, SecretSetKeepsTheNewestTexts) {
    for (int i = 0; i <= LogRedactor::kMaxSecrets; ++i) {
        redactor.registerSecrets({numbered(i)});
    }
    EXPECT_EQ(redactor.secrets().size(), LogRedactor::kMaxSecrets);
    EXPECT_EQ(redactor.clean(numbered(0) + " " + numbered(1) + " " + numbered(256)),
              numbered(0) + " [redacted] [redacted]");
}

TEST_F(LogRedactorTest, RegisteringAgainKeepsASecretInUse) {
    const QString password = QStringLiteral("StillInUse");
    redactor.registerSecrets({password});
    for (int i = 1; i < LogRedactor::kMaxSecrets; ++i) {
        redactor.registerSecrets({numbered(i)});
    }
    redactor.registerSecrets({password, numbered(999)});
    EXPECT_EQ(redactor.clean(password + " " + numbered(1)), "[redacted] " + numbered(1));
}

TEST_F(LogRedactorTest, LengthLimits) {
    const QString longText(70000, u'z');
    EXPECT_EQ(redactor.clean(longText, 100000), longText.left(LogRedactor::kInputLimit));
    EXPECT_EQ(redactor.clean(longText), longText.left(4096) + QChar(0x2026));
    EXPECT_EQ(redactor.clean(QStringLiteral("zzzzz"), 5), QStringLiteral("zzzzz"));
    EXPECT_EQ(redactor.clean(QStringLiteral("zzzzzz"), 5), QString("zzzzz") + QChar(0x2026));
}

// A secret that crosses the input cut must not leave its first characters behind.
TEST_F(LogRedactorTest, SecretAcrossTheInputCutLeavesNoPrefix) {
    const QString secret = QStringLiteral("Qx9-Rw8-Tv7-Us6");
    redactor.registerSecrets({secret});
    for (int before : {1, 7, static_cast<int>(secret.size()) - 1}) {
        SCOPED_TRACE(before);
        const QString filler(LogRedactor::kInputLimit - before, u'z');
        const QString cleaned = redactor.clean(filler + secret + "zzzz", 100000);
        EXPECT_EQ(cleaned, filler + "[redacted]");
    }
    const QString filler(LogRedactor::kInputLimit, u'z');
    EXPECT_EQ(redactor.clean(filler + secret, 100000), filler);
}

// Cutting through a surrogate pair must not stop the later rules from matching.
TEST_F(LogRedactorTest, SplitSurrogatePairAtTheCutStillRedacts) {
    QString input = QStringLiteral("password=hunter2 ");
    input += QString(LogRedactor::kInputLimit - 1 - input.size(), u'z');
    input += QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cleaned = redactor.clean(input, 100000);
    EXPECT_FALSE(cleaned.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(cleaned.startsWith(QStringLiteral("[private field redacted] zzz")));
}

TEST_F(LogRedactorTest, ValuesWithoutPlainText) {
    EXPECT_EQ(redactor.clean(QString()), QString());
    EXPECT_EQ(redactor.clean(std::exception_ptr()), QString());
    EXPECT_EQ(redactor.clean(std::runtime_error("bad password=abc")),
              QStringLiteral("bad [private field redacted]"));
    EXPECT_EQ(redactor.clean(std::make_exception_ptr(std::runtime_error("token: x"))),
              QStringLiteral("[private field redacted]"));
    EXPECT_EQ(redactor.clean(std::make_exception_ptr(42), 3), LogRedactor::kUnprintable);
    const LogRedactor::TextForm failing = []() -> QString { throw std::runtime_error("no"); };
    EXPECT_EQ(redactor.clean(failing, 3), LogRedactor::kUnprintable);
    const LogRedactor::TextForm described = [] { return QStringLiteral("from 10.0.0.1"); };
    EXPECT_EQ(redactor.clean(described), QStringLiteral("from [ip]"));
}

TEST_F(LogRedactorTest, CorrelationIsAStableSaltedPseudonym) {
    EXPECT_EQ(LogRedactor(QStringLiteral("a")).correlation(QStringLiteral("bc")),
              QStringLiteral("ref_mbeapehehfcb"));
    const QString first = redactor.correlation(QStringLiteral("call-1"));
    EXPECT_EQ(first, redactor.correlation(QStringLiteral("call-1")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ref_[a-p]{12}$")).match(first).hasMatch());
    EXPECT_NE(first, redactor.correlation(QStringLiteral("call-2")));
    EXPECT_NE(first, LogRedactor(QStringLiteral("fedcba9876543210")).correlation("call-1"));
}

}  // namespace
}  // namespace nembra
