/*
 * Drives a user agent against a scripted peer and checks how challenged requests are answered and
 * how failures reach their owner. A typical test connects, takes the next message sent, replies
 * with a 401 or 407 challenge and examines the message that follows. The credentials are taken
 * apart by a small parser and the digest is calculated again from those same parameters, so a
 * cnonce that can't be known beforehand needs no fixed expectation.
 */
#include "ortane/transaction/request_sender.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "ortane/base/digests.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/outgoing_request.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using Strings = std::vector<std::string>;
using Params = std::map<std::string, std::string>;

// The parameters of a "Digest ..." credentials value, quotes removed; "quoted:<name>" notes
// which were quoted.
Params digestParams(const std::string& value) {
    Params params;
    // Starts behind the scheme word. For an empty value npos + 1 wraps to 0, the loop is skipped
    // and the map stays empty; a later at() on it throws and fails the test.
    std::size_t at = value.find(' ') + 1;
    while (at < value.size()) {
        const std::size_t equals = value.find('=', at);
        const std::string name = value.substr(at, equals - at);
        std::size_t end;
        // A quoted value may hold commas, so its end is the next quote. For nonce="n0" the equals
        // sign is at 5 and the closing quote at 9, which gives substr(7, 2), that is n0.
        if (value[equals + 1] == '"') {
            end = value.find('"', equals + 2);
            params[name] = value.substr(equals + 2, end - equals - 2);
            params["quoted:" + name] = "yes";
            ++end;
        } else {
            // The last parameter has no comma behind it; find then returns npos, which min brings
            // down to the length of the value.
            end = std::min(value.find(',', equals), value.size());
            params[name] = value.substr(equals + 1, end - equals - 1);
        }
        at = end + 2;  // ", "
    }
    return params;
}

// The request-digest of RFC 2617 section 3.2.2, computed here from the parameters sent.
std::string expectedResponse(const Params& sent, const std::string& password,
                             const std::string& method) {
    // Realm, nonce and uri come from the credentials themselves, so a match proves only that the
    // response fits them; that they are the right ones is for the caller to check.
    const std::string ha1 =
        calculateMD5(sent.at("username") + ":" + sent.at("realm") + ":" + password);
    const std::string ha2 = calculateMD5(method + ":" + sent.at("uri"));
    // Without qop the nonce count and cnonce stay out of the hash.
    if (!sent.contains("qop")) {
        return calculateMD5(ha1 + ":" + sent.at("nonce") + ":" + ha2);
    }
    return calculateMD5(ha1 + ":" + sent.at("nonce") + ":" + sent.at("nc") + ":" +
                        sent.at("cnonce") + ":" + sent.at("qop") + ":" + ha2);
}

class RequestSenderTest : public ::testing::Test {
protected:
    UaFixture peer;
};

struct ChallengeCase {
    const char* name;
    Strings challenges;  // WWW-Authenticate values, in order
    Params expected;     // parameters the answer must carry
    Strings absent;      // parameters it must not carry
};

// GoogleTest finds this through argument-dependent lookup and prints the case by name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const ChallengeCase& c, std::ostream* out) {
    *out << c.name;
}

class RegisterChallenge : public RequestSenderTest,
                          public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(RegisterChallenge, IsAnsweredWithDigestCredentials) {
    const ChallengeCase& c = GetParam();
    peer.connect();
    SentMessage first = peer.nextSent();
    Strings headers;
    for (const std::string& challenge : c.challenges) {
        headers.push_back("WWW-Authenticate: " + challenge);
    }
    peer.reply(first, 401, headers);

    SentMessage answered = peer.nextSent();
    // The answer is the same REGISTER sent again: the Call-ID stays and the CSeq goes up by
    // exactly one.
    EXPECT_EQ(answered.cseq(), first.cseq() + 1);
    EXPECT_EQ(answered.header("Call-ID"), first.header("Call-ID"));
    EXPECT_NE(answered.header("Via"), first.header("Via"));  // a new transaction
    const Params sent = digestParams(answered.header("Authorization").value_or(""));
    for (const auto& [name, value] : c.expected) {
        // Asking contains() first keeps a missing parameter from throwing, so the remaining ones
        // are still compared.
        EXPECT_EQ(sent.contains(name) ? sent.at(name) : "<absent>", value) << name;
    }
    for (const std::string& name : c.absent) {
        EXPECT_FALSE(sent.contains(name)) << name;
    }
    EXPECT_EQ(sent.at("response"), expectedResponse(sent, "s3cret", "REGISTER"));

    peer.reply(answered, 200, {UaFixture::contactOf(answered)});
    EXPECT_TRUE(peer.helper.registered());
}

// The first case names no algorithm and still expects MD5 in the answer. In the second, cnonce
// must be quoted while qop and nc must not be, which is tested through the parser's "quoted:"
// entries; nc is 00000001 because the nonce is used for the first time. In the third, MD5-sess is
// passed over and the next challenge is answered.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegisterChallenge,
    ::testing::Values(
        ChallengeCase{"without qop (RFC 2069 form)",
                      {R"(Digest realm="example.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")"},
                      {{"username", "alice"},
                       {"realm", "example.com"},
                       {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
                       {"uri", "sip:example.com"},
                       {"algorithm", "MD5"}},
                      {"qop", "nc", "cnonce", "opaque"}},
        ChallengeCase{
            "qop=auth with opaque",
            {R"(Digest realm="example.com", nonce="n0nce", qop="auth", opaque="5ccc069c403ebaf9f0171e9517f40e41")"},
            {{"qop", "auth"},
             {"nc", "00000001"},
             {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"},
             {"quoted:cnonce", "yes"}},
            {"quoted:qop", "quoted:nc"}},
        ChallengeCase{"an unsupported challenge before a supported one",
                      {R"(Digest realm="example.com", nonce="first", algorithm=MD5-sess)",
                       R"(Digest realm="example.com", nonce="second", algorithm=MD5)"},
                      {{"nonce", "second"}},
                      {}}));

struct RetryCase {
    const char* name;
    // The stale parameter of each successive challenge ("" for none).
    Strings stale;
    // How many of them are answered before the 401 reaches the registrator.
    std::size_t answered;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class ChallengeBudget : public RequestSenderTest,
                        public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ChallengeBudget, AnswersTheFirstChallengeAndOneStaleOne) {
    const RetryCase& c = GetParam();
    peer.connect();
    SentMessage request = peer.nextSent();
    std::size_t answered = 0;
    for (const std::string& stale : c.stale) {
        std::string challenge =
            R"(Digest realm="example.com", nonce="n)" + std::to_string(answered) + "\"";
        if (!stale.empty()) {
            challenge += ", stale=" + stale;
        }
        peer.reply(request, 401, {"WWW-Authenticate: " + challenge});
        // Silence means that the challenge was not answered; otherwise the new request is the one
        // the next challenge has to reply to.
        if (peer.nothingSent()) {
            break;
        }
        request = peer.nextSent();
        ++answered;
    }
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(peer.listener.events.back(),
              "registration REGISTRATION_FAILED 401 Authentication Error");
}

// The last challenge of each row is the refused one, so the failure is the last event. With "",
// "true", "true" the first is answered, the stale second one too, and the third is refused, giving
// 2. With "false", "true" the count is 1: after a first challenge that carried stale=false, the
// stale one is refused.
INSTANTIATE_TEST_SUITE_P(
    Challenges, ChallengeBudget,
    ::testing::Values(RetryCase{"a second plain challenge", {"", ""}, 1},
                      RetryCase{"a stale second challenge", {"", "true", "true"}, 2},
                      RetryCase{"a first challenge marked stale=false", {"false", "true"}, 1}));

TEST_F(RequestSenderTest, AChallengeWithoutCredentialsReachesTheOwner) {
    peer.settings.password.reset();
    peer.connect();
    peer.reply(peer.nextSent(), 401,
               {R"(WWW-Authenticate: Digest realm="example.com", nonce="n")"});
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(peer.listener.events.back(),
              "registration REGISTRATION_FAILED 401 Authentication Error");
}

TEST_F(RequestSenderTest, AProxyChallengeOfAnotherRealmIsAnsweredForANonRegisterRequest) {
    peer.connect();
    SentMessage reg = peer.nextSent();
    // Registration is completed first, for example.com, so the later proxy challenge names a realm
    // that is new to the user agent.
    peer.reply(reg, 401, {R"(WWW-Authenticate: Digest realm="example.com", nonce="r1")"});
    SentMessage answered = peer.nextSent();
    peer.reply(answered, 200, {UaFixture::contactOf(answered)});

    UA& ua = peer.ua();
    auto owner = std::make_shared<EventManager>(ua.logger());
    Strings seen;
    owner->on<EventOnAuthenticated>([&](const EventOnAuthenticated& event) {
        seen.push_back("authenticated " + std::to_string(event.request->cseq));
    });
    owner->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& event) {
        seen.push_back("response " + std::to_string(event.response->status_code.value_or(0)));
    });
    auto message = std::make_shared<OutgoingRequest>(
        SipMethod::MESSAGE, URI::parse("sip:bob@example.com"), ua, OutgoingRequestParams{},
        std::vector<std::string>{"Content-Type: text/plain"}, std::string("hi"));
    RequestSender::create(ua, message, owner)->send();
    SentMessage sent = peer.nextSent();
    peer.reply(sent, 407,
               {R"(Proxy-Authenticate: Digest realm="proxy.example.com", nonce="p1", qop="auth")"});

    SentMessage resent = peer.nextSent();
    EXPECT_EQ(resent.method(), "MESSAGE");
    // A 407 is answered in Proxy-Authorization; Authorization is for a 401 and must stay out.
    EXPECT_FALSE(resent.header("Authorization"));
    const Params params = digestParams(resent.header("Proxy-Authorization").value_or(""));
    EXPECT_EQ(params.at("realm"), "proxy.example.com");
    EXPECT_EQ(params.at("uri"), "sip:bob@example.com");
    EXPECT_EQ(params.at("response"), expectedResponse(params, "s3cret", "MESSAGE"));
    peer.reply(resent, 200);
    // The 407 itself isn't handed to the owner. The authenticated event comes first and already
    // carries the raised CSeq.
    EXPECT_EQ(seen, (Strings{"authenticated " + std::to_string(sent.cseq() + 1), "response 200"}));

    // Every secret the stack learnt went to the application's redactor.
    EXPECT_TRUE(peer.secrets.has("s3cret"));
    // The hash of user, realm and password is as good as the password within its realm, so each
    // realm adds one secret.
    EXPECT_TRUE(peer.secrets.has(calculateMD5("alice:example.com:s3cret")));
    EXPECT_TRUE(peer.secrets.has(calculateMD5("alice:proxy.example.com:s3cret")));
}

TEST_F(RequestSenderTest, ARequestMadeAfterStopReportsATransportError) {
    peer.settings.register_ = false;
    peer.connect();
    peer.helper.stop();
    UA& ua = peer.ua();
    auto owner = std::make_shared<EventManager>(ua.logger());
    int transportErrors = 0;
    // Has to be attached before create(): send() is not called here, so the error is raised while
    // the sender is being created.
    owner->on<EventOnTransportError>([&](const EventOnTransportError&) { ++transportErrors; });
    RequestSender::create(ua,
                          std::make_shared<OutgoingRequest>(SipMethod::OPTIONS,
                                                            URI::parse("sip:bob@example.com"), ua),
                          owner);
    EXPECT_EQ(transportErrors, 1);
}

}  // namespace
}  // namespace ortane::testing
