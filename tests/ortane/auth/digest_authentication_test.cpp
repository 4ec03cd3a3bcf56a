/*
 * Checks digest authentication from reading challenges to writing the header value, and the cache
 * that keeps HA1 values per realm. The usual path is to build a DigestAuthentication from
 * credentials, call authenticate() with a challenge, and then read the response, the nonce count
 * or toString(). Results are compared with published examples or fixed digests, which works only
 * because the client nonce can be dictated through the fake random source. Refusals are recognized
 * by a false result and, for authenticate(), by the error line captured in `events`.
 */
#include "ortane/auth/digest_authentication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortane/auth/digest_challenge.h"
#include "ortane/auth/digest_credential_cache.h"
#include "ortane/base/logger.h"
#include "ortane/message/incoming_message.h"
#include "support/fake_random_source.h"
#include "support/fake_ua.h"  // RecordingLogSink

namespace ortane {
namespace {

using testing::FakeRandomSource;
using testing::RecordingLogSink;

// The position of a character here is the random number that selects it, so the order must match
// the one used when tokens are generated.
constexpr std::string_view kTokenAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kCnonce = "0a4f113b0a4f";

// Makes the next random token drawn from `random` spell `token`.
void queueToken(FakeRandomSource& random, std::string_view token) {
    // For "0a4f" this queues 26, 0, 30 and 5. Each character must occur in the alphabet, since
    // find() would otherwise yield npos.
    for (char c : token) {
        random.queueUint64(kTokenAlphabet.find(c));
    }
}

// A complete MD5 challenge, returned by value so that a test can change or remove a single field.
// An empty `qop` stands for a server that offers none.
Challenge digestChallenge(std::vector<std::string> qop = {"auth"}) {
    return Challenge{.algorithm = "MD5",
                     .realm = "example.com",
                     .nonce = "abc",
                     .opaque = std::nullopt,
                     .stale = std::nullopt,
                     .qop = std::move(qop)};
}

bool loggedError(const std::vector<LogEvent>& events, std::string_view text) {
    for (const LogEvent& event : events) {
        // Only error lines count, and `text` may be any part of the message.
        if (event.level == LogLevel::error && event.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class DigestAuthenticationTest : public ::testing::Test {
protected:
    DigestAuthentication make(Credentials credentials = account()) {
        return DigestAuthentication(std::move(credentials), random, logger);
    }

    static Credentials account() { return Credentials{.username = "1001", .password = "secret"}; }

    std::optional<URI> registrar = URI("sip", std::nullopt, "example.com");
    // `logger` owns a sink that writes into this vector, so the vector must be declared first to
    // outlive it.
    std::vector<LogEvent> events;
    Logger logger{std::make_unique<RecordingLogSink>(events)};
    FakeRandomSource random;
};

TEST(DigestResponseTest, MatchesTheWorkedExamplesOfRfc2617AndRfc7616) {
    // RFC 2617 section 3.5.
    const std::string ha1 = digestHa1("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life");
    EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    // The method, URI, nonce, count and client nonce all enter the digest, so each has to be
    // exactly that of the published example.
    EXPECT_EQ(digestResponse({.algorithm = "MD5",
                              .ha1 = ha1,
                              .nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                              .method = "GET",
                              .uri = "/dir/index.html",
                              .qop = "auth",
                              .nc = "00000001",
                              .cnonce = "0a4f113b"}),
              "6629fae49393a05397450978507c4ef1");

    // RFC 7616 section 3.9.1, both algorithms.
    const std::pair<std::string, std::string> rfc7616[] = {
        {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
        {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    };
    // The two algorithms share every input except their name, which is passed to both digestHa1()
    // and digestResponse(): the HA1 must be made with the same hash as the response. The password
    // here has a lower-case "of", unlike the one above.
    for (const auto& [algorithm, expected] : rfc7616) {
        SCOPED_TRACE(algorithm);
        EXPECT_EQ(digestResponse({.algorithm = algorithm,
                                  .ha1 = digestHa1(algorithm, "Mufasa", "http-auth@example.org",
                                                   "Circle of Life"),
                                  .nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
                                  .method = "GET",
                                  .uri = "/dir/index.html",
                                  .qop = "auth",
                                  .nc = "00000001",
                                  .cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"}),
                  expected);
    }
}

// Expected responses computed independently with md5sum and sha256sum.
TEST_F(DigestAuthenticationTest, WritesTheHeaderValueForEachQualityOfProtection) {
    struct Case {
        const char* name;
        Challenge challenge;
        SipMethod method;
        std::optional<URI> ruri;
        std::string body;
        std::string expected;
    };
    const std::optional<URI> callee = URI("sip", "2000", "example.com");
    Challenge withOpaque = digestChallenge({"auth"});
    withOpaque.opaque = "xyz";
    Challenge sha256 = digestChallenge({"auth"});
    sha256.algorithm = "SHA-256";
    // Without an algorithm the digest is computed as MD5, and the header says so explicitly. With
    // no qop the expected value has neither cnonce nor nc, while a `stale` that is present is
    // repeated even when false.
    Challenge noAlgorithm = digestChallenge({});
    noAlgorithm.algorithm.reset();
    noAlgorithm.stale = false;
    const Case cases[] = {
        {"qop=auth with opaque", withOpaque, SipMethod::REGISTER, registrar, "",
         "Digest algorithm=MD5, username=\"1001\", realm=\"example.com\", nonce=\"abc\", "
         "uri=\"sip:example.com\", response=\"551083e592b2327a55979ba9e61cb85d\", "
         "opaque=\"xyz\", qop=auth, cnonce=\"0a4f113b0a4f\", nc=00000001"},
        {"no qop (RFC 2069 form), stale written back", noAlgorithm, SipMethod::REGISTER, registrar,
         "",
         "Digest algorithm=MD5, username=\"1001\", realm=\"example.com\", nonce=\"abc\", "
         "uri=\"sip:example.com\", response=\"946a5041eded087cf3396e081015458d\", stale=false"},
        {"auth-int wins over auth and hashes the body", digestChallenge({"auth", "auth-int"}),
         SipMethod::INVITE, callee, "v=0\r\n",
         "Digest algorithm=MD5, username=\"1001\", realm=\"example.com\", nonce=\"abc\", "
         "uri=\"sip:2000@example.com\", response=\"9b686e19ccb5f4e842f07687956b288e\", "
         "qop=auth-int, cnonce=\"0a4f113b0a4f\", nc=00000001"},
        {"SHA-256", sha256, SipMethod::REGISTER, registrar, "",
         "Digest algorithm=SHA-256, username=\"1001\", realm=\"example.com\", nonce=\"abc\", "
         "uri=\"sip:example.com\", "
         "response=\"933074d2550eb7fbb68ecd2fa092e28a0a53c1705548290e8a7c0b5c4318525a\", "
         "qop=auth, cnonce=\"0a4f113b0a4f\", nc=00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case keeps the nonce count at 00000001, as the expected strings
        // require.
        DigestAuthentication auth = make();
        // The token must be queued before authenticate(), because the client nonce is drawn there.
        queueToken(random, kCnonce);
        ASSERT_TRUE(auth.authenticate(c.method, c.challenge, c.ruri, c.body));
        EXPECT_EQ(auth.toString(), c.expected);
    }
}

TEST_F(DigestAuthenticationTest, AStoredHa1AnswersItsOwnRealmLikeThePassword) {
    DigestAuthentication withPassword = make();
    queueToken(random, kCnonce);
    ASSERT_TRUE(withPassword.authenticate(SipMethod::REGISTER, digestChallenge(), registrar));

    // An HA1 already contains the user name, realm and password, so it is valid for one realm only
    // and is stored together with it.
    DigestAuthentication withHa1 = make(Credentials{
        .username = "1001", .realm = "example.com", .ha1 = "09b1b83242262419c17f691983d692d0"});
    // Queuing the same client nonce again makes the two responses comparable; with different ones
    // they would differ even for equal HA1 values.
    queueToken(random, kCnonce);
    ASSERT_TRUE(withHa1.authenticate(SipMethod::REGISTER, digestChallenge(), registrar));
    EXPECT_EQ(withHa1.response(), withPassword.response());
    EXPECT_EQ(withHa1.ha1(), withPassword.ha1());
}

TEST_F(DigestAuthenticationTest, TheNonceCountCountsUsesOfOneNonce) {
    DigestAuthentication auth = make();
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, digestChallenge(), registrar));
    // No token is queued in this test, so the fake source supplies its own numbers and each use of
    // the nonce gets a different client nonce.
    const std::string firstCnonce = auth.cnonce();
    EXPECT_EQ(auth.ncHex(), "00000001");
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, digestChallenge(), registrar));
    EXPECT_EQ(auth.ncHex(), "00000002");
    EXPECT_NE(auth.cnonce(), firstCnonce);

    // A new nonce starts a new count: after 00000002 for "abc", the first use of "def" is 00000001
    // again, although the object is the same.
    Challenge renewed = digestChallenge();
    renewed.nonce = "def";
    renewed.stale = true;
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, renewed, registrar));
    EXPECT_EQ(auth.ncHex(), "00000001");
    EXPECT_NE(auth.toString().find("nc=00000001, stale=true"), std::string::npos);
}

TEST_F(DigestAuthenticationTest, EscapesQuotedValuesWhenWritingThemBack) {
    Challenge challenge = digestChallenge();
    // Without the C++ escapes the realm is a"b\c. In the header a backslash goes before the quote
    // and before the backslash, giving a\"b\\c; otherwise the quote would end the value early.
    challenge.realm = "a\"b\\c";
    challenge.nonce = "n\"1";
    // A trailing backslash is the delicate case: written back unescaped, it would swallow the
    // closing quote.
    challenge.opaque = "o\\";
    DigestAuthentication auth = make(Credentials{.username = "us\"er", .password = "secret"});
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, challenge, registrar));
    const std::string text = auth.toString();
    EXPECT_NE(text.find("username=\"us\\\"er\""), std::string::npos) << text;
    EXPECT_NE(text.find("realm=\"a\\\"b\\\\c\""), std::string::npos) << text;
    EXPECT_NE(text.find("nonce=\"n\\\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("opaque=\"o\\\\\""), std::string::npos) << text;
    // The digest itself is computed over the unescaped values.
    EXPECT_EQ(auth.ha1(), digestHa1("MD5", "us\"er", "a\"b\\c", "secret"));
}

// Each case is answerable but for one defect, and the logged text tells which check refused it, so
// a case cannot pass because of some other error.
TEST_F(DigestAuthenticationTest, RefusesChallengesItCannotAnswer) {
    struct Case {
        const char* name;
        Challenge challenge;
        Credentials credentials;
        std::string logged;
    };
    Challenge sess = digestChallenge();
    sess.algorithm = "MD5-SESS";
    Challenge noNonce = digestChallenge();
    noNonce.nonce.reset();
    Challenge noRealm = digestChallenge();
    noRealm.realm.reset();
    Challenge sha256 = digestChallenge();
    sha256.algorithm = "SHA-256";
    // Neither of these has a password, so all depends on the stored HA1. The first belongs to
    // another realm; the second has the right realm but is met by a SHA-256 challenge, and an MD5
    // hash cannot be turned into a SHA-256 one.
    const Credentials otherRealmHa1{.username = "1001", .realm = "other.com", .ha1 = "00"};
    const Credentials md5Ha1{.username = "1001", .realm = "example.com", .ha1 = "00"};
    const Case cases[] = {
        {"MD5-sess", sess, account(),
         "challenge with Digest algorithm different than \"MD5\" or \"SHA-256\""},
        {"no nonce", noNonce, account(), "challenge without Digest nonce"},
        {"no realm", noRealm, account(), "challenge without Digest realm"},
        {"no secret", digestChallenge(), Credentials{.username = "1001"},
         "no plain SIP password nor ha1 provided"},
        {"HA1 of another realm", digestChallenge(), otherRealmHa1,
         "no plain SIP password, and stored \"realm\" does not match the given \"realm\", cannot "
         "authenticate "
         "[stored:\"other.com\", given:\"example.com\"]"},
        {"MD5 HA1 for a SHA-256 challenge", sha256, md5Ha1,
         "no plain SIP password, and the stored ha1 is not for the \"SHA-256\" algorithm"},
        {"qop without auth", digestChallenge({"auth-conf"}), account(),
         "challenge without Digest qop different than \"auth\" or \"auth-int\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink keeps writing into this same vector, so it is emptied to stop an earlier case's
        // error from satisfying this one.
        events.clear();
        DigestAuthentication auth = make(c.credentials);
        EXPECT_FALSE(auth.authenticate(SipMethod::REGISTER, c.challenge, registrar));
        EXPECT_TRUE(loggedError(events, "authenticate() | " + c.logged));
    }
}

TEST(ChooseChallengeTest, TakesTheFirstChallengeThatCanBeAnswered) {
    // The nonces n1 to n4 serve as labels that show which challenge was chosen. `sha256` offers no
    // qop and `md5` names no algorithm, and both still count as answerable.
    const Challenge basic{.realm = std::nullopt, .nonce = std::nullopt};
    const Challenge sess{.algorithm = "MD5-SESS", .realm = "r", .nonce = "n1"};
    const Challenge authConf{.algorithm = "MD5", .realm = "r", .nonce = "n2", .qop = {"auth-conf"}};
    const Challenge sha256{.algorithm = "SHA-256", .realm = "r", .nonce = "n3"};
    const Challenge md5{.algorithm = std::nullopt, .realm = "r", .nonce = "n4", .qop = {"auth"}};

    EXPECT_EQ(chooseChallenge({basic, sess, authConf, sha256, md5})->nonce, "n3");
    // Both can be answered, so position decides and not strength: MD5 comes first and wins over
    // SHA-256.
    EXPECT_EQ(chooseChallenge({md5, sha256})->nonce, "n4");
    // An empty result means that no challenge is answerable, which is also the result for an empty
    // list.
    EXPECT_FALSE(chooseChallenge({basic, sess, authConf}));
    EXPECT_FALSE(chooseChallenge({}));
}

TEST(ReadChallengesTest, ReadsEveryChallengeFieldInMessageOrder) {
    std::vector<LogEvent> events;
    Logger logger(std::make_unique<RecordingLogSink>(events));
    IncomingMessage response(logger);
    response.addHeader("WWW-Authenticate", "Digest realm=\"r\", nonce=\"n1\", algorithm=MD5-sess");
    response.addHeader("WWW-Authenticate", "Digest");  // does not parse
    response.addHeader("WWW-Authenticate",
                       "Digest realm=\"r\", nonce=\"n2\", algorithm=SHA-256, qop=\"auth\", "
                       "stale=TRUE, opaque=\"o\"");

    const std::vector<Challenge> challenges = readChallenges(response, "www-authenticate");
    // The field without parameters is skipped and does not end the reading, so index 1 below is
    // the third header field.
    ASSERT_EQ(challenges.size(), 2u);
    // The algorithm was sent as "MD5-sess" and is read in upper case; "TRUE" for stale is likewise
    // accepted whatever its case.
    EXPECT_EQ(challenges[0].algorithm, "MD5-SESS");
    EXPECT_EQ(challenges[1].nonce, "n2");
    EXPECT_EQ(challenges[1].algorithm, "SHA-256");
    EXPECT_EQ(challenges[1].opaque, "o");
    EXPECT_EQ(challenges[1].stale, true);
    EXPECT_EQ(challenges[1].qop, std::vector<std::string>{"auth"});
    EXPECT_EQ(chooseChallenge(challenges)->nonce, "n2");
    // Only fields of the requested name are read, and a name that does not occur gives an empty
    // list.
    EXPECT_TRUE(readChallenges(response, "proxy-authenticate").empty());
}

TEST_F(DigestAuthenticationTest, TheCacheAnswersEachRealmWithItsOwnCredentials) {
    DigestCredentialCache cache;
    const Challenge registrarChallenge = digestChallenge();
    Challenge proxyChallenge = digestChallenge();
    proxyChallenge.realm = "proxy.example.com";

    // A 401 of the registrar, then a 407 of a proxy in another realm: both are answered.
    DigestAuthentication first = make(cache.credentialsFor(account(), registrarChallenge));
    ASSERT_TRUE(first.authenticate(SipMethod::REGISTER, registrarChallenge, registrar));
    // The cache takes the HA1 that authenticate() computed, so remembering has to come after it
    // has succeeded.
    cache.remember(first);
    // The cache now holds an HA1 for example.com, but this challenge names another realm, so the
    // answer must be derived from the password for that realm.
    DigestAuthentication second = make(cache.credentialsFor(account(), proxyChallenge));
    ASSERT_TRUE(second.authenticate(SipMethod::INVITE, proxyChallenge, registrar));
    cache.remember(second);
    EXPECT_EQ(second.ha1(), digestHa1("MD5", "1001", "proxy.example.com", "secret"));
    EXPECT_EQ(cache.secretValues(), (std::vector<std::string>{first.ha1(), second.ha1()}));

    // Without a password each realm is answered from the HA1 remembered for it.
    const Credentials ha1Only{.username = "1001"};
    // The account has only a user name here; the cache looks up the challenge's realm and fills in
    // both that realm and its HA1.
    Credentials forProxy = cache.credentialsFor(ha1Only, proxyChallenge);
    EXPECT_EQ(forProxy.realm, "proxy.example.com");
    EXPECT_EQ(forProxy.ha1, second.ha1());
    // The realm matches but the algorithm does not. The remembered HA1 was made with MD5, so none
    // may be offered for SHA-256.
    Challenge sha256 = proxyChallenge;
    sha256.algorithm = "SHA-256";
    EXPECT_FALSE(cache.credentialsFor(ha1Only, sha256).ha1);
}

}  // namespace
}  // namespace ortane
