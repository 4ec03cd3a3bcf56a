/*
 * Tests the life of a SIP registration: the first REGISTER, its refreshes, its failures and its
 * removal by unregister() or stop(). UaFixture runs a user agent on fake time, and the test plays
 * the registrar: it takes a request with nextSent(), answers it with reply() and moves the clock
 * with advance(). What the application would hear is collected as text lines of state, code and
 * reason in peer.listener.events, while the result of each unregister() lands in outcomes. Most
 * tests first reach a state, then check both what was sent and what was reported.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ortane/event_manager/events.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The REGISTER's Contact without its expires parameter.
std::string bareContact(const SentMessage& registerRequest) {
    std::string contact = registerRequest.header("Contact").value_or("");
    return contact.substr(0, contact.find(";expires="));
}

class RegistratorTest : public ::testing::Test {
protected:
    // Registers with a 600 s binding and forgets what was said so far.
    void registered() {
        peer.connectAndRegister();
        peer.listener.events.clear();
    }
    // Moves to the refresh of a 600 s binding and returns the refreshing REGISTER.
    SentMessage refreshing() {
        registered();
        // The refresh goes out five seconds before the end: 600 - 5 = 595.
        peer.advance(595s);
        return peer.nextSent();
    }
    void unregister() {
        // Each call adds one outcome when its callback runs, so the length of the list shows how
        // many calls have been settled.
        peer.helper.unregister([this](UnregisterOutcome o) { outcomes.push_back(o); });
    }

    UaFixture peer;
    std::vector<UnregisterOutcome> outcomes;
};

TEST_F(RegistratorTest, RegistersTheContactWhenTheTransportConnects) {
    // Set before connect(), since the first REGISTER leaves as soon as the transport is up. The
    // parameter "bare" has no value and must appear without an equals sign.
    peer.settings.registerParams.extraHeaders = {"X-Device: desk"};
    peer.settings.registerParams.extraContactUriParams = {{"app-id", "nembra"}, {"bare", {}}};
    peer.connect();
    SentMessage reg = peer.nextSent();

    EXPECT_EQ(reg.firstLine(), "REGISTER sip:example.com SIP/2.0");
    EXPECT_EQ(reg.header("To"), "<sip:alice@example.com>");
    EXPECT_EQ(reg.header("X-Device"), "desk");
    EXPECT_EQ(reg.header("Expires"), "600");
    const UAContact& contact = peer.ua().contact();
    EXPECT_EQ(
        reg.header("Contact"),
        "<sip:" + *contact.uri.user() + "@" + peer.ua().viaHost() +
            ";transport=wss;app-id=nembra;bare>;+sip.ice;reg-id=1;+sip.instance=\"<urn:uuid:" +
            *peer.ua().configuration().instance_id + ">\";expires=600");
    // The registrator's own contact carries no lifetime; expires is added for the request.
    EXPECT_EQ(peer.ua().registrator().contact(), bareContact(reg));

    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    EXPECT_TRUE(peer.helper.registered());
    EXPECT_EQ(peer.listener.events.back(), "registration REGISTERED 200 registered");
}

// One answer to the REGISTER and the time until the refresh it should lead to.
struct RefreshCase {
    const char* name;
    // The Contact parameter and header lines of the 200, after the bare contact.
    std::string contactSuffix;
    Strings headers;
    std::chrono::milliseconds refreshAfter;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const RefreshCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistrationRefresh : public RegistratorTest,
                            public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RegistrationRefresh, RefreshesFiveSecondsBeforeTheBindingEnds) {
    const RefreshCase& c = GetParam();
    peer.connect();
    SentMessage first = peer.nextSent();
    Strings headers = c.headers;
    headers.push_back("Contact: " + bareContact(first) + c.contactSuffix);
    peer.reply(first, 200, headers);

    // Checks both sides of the moment: nothing is sent one millisecond early, and the REGISTER is
    // there one millisecond later.
    peer.advance(c.refreshAfter - 1ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    SentMessage refresh = peer.nextSent();
    EXPECT_EQ(refresh.method(), "REGISTER");
    // A refresh continues the first registration: the Call-ID stays and the CSeq rises by one,
    // which lets the registrar put the requests in order.
    EXPECT_EQ(refresh.cseq(), first.cseq() + 1);
    EXPECT_EQ(refresh.header("Call-ID"), first.header("Call-ID"));

    // A refresh that gets through tells nobody anything.
    peer.listener.events.clear();
    peer.reply(refresh, 200, headers);
    EXPECT_TRUE(peer.listener.events.empty());
}

// The refresh comes at lifetime minus five seconds: 120 - 5 = 115. The Contact's own expires wins
// over the Expires header, so 60 against 120 gives 55. A lifetime of 5 s would leave no time at
// all, and there the refresh is expected after 4 s.
INSTANTIATE_TEST_SUITE_P(
    Lifetimes, RegistrationRefresh,
    ::testing::Values(RefreshCase{"contact expires", ";expires=600", {}, 595s},
                      RefreshCase{"expires header", "", {"Expires: 120"}, 115s},
                      RefreshCase{"contact wins", ";expires=60", {"Expires: 120"}, 55s},
                      RefreshCase{"short lifetime", ";expires=5", {}, 4s}));

TEST_F(RegistratorTest, ALateAnswerToTheRefreshStillCounts) {
    SentMessage refresh = refreshing();
    // 595 + 10 = 605 s after the first answer. While a refresh is on its way the binding isn't
    // given up at 600 s; the fate of that request decides.
    peer.advance(10s);  // 5 s past the end of the binding, the refresh still unanswered
    EXPECT_TRUE(peer.helper.registered());
    EXPECT_TRUE(peer.listener.events.empty());

    peer.reply(refresh, 200, {UaFixture::contactOf(refresh)});
    EXPECT_TRUE(peer.helper.registered());
    EXPECT_TRUE(peer.listener.events.empty());
    // The next refresh is counted from the late answer, not from the end of the old binding.
    peer.advance(595s);
    EXPECT_EQ(peer.nextSent().method(), "REGISTER");
}

TEST_F(RegistratorTest, ARefreshThatIsNeverAnsweredEndsTheRegistration) {
    refreshing();
    // Timer F is 64 times T1, and with the default T1 of 500 ms that makes 32 s.
    peer.advance(32s);  // the REGISTER transaction's timer F
    EXPECT_FALSE(peer.helper.registered());
    // The failure is reported before the loss of the registration, both with the same code and
    // reason.
    EXPECT_EQ(peer.listener.events, (Strings{"registration REGISTRATION_FAILED 408 Request Timeout",
                                             "registration UNREGISTERED 408 Request Timeout"}));
    peer.advance(600s);
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RegistratorTest, TheWatchdogDropsABindingWhoseRefreshNeverWentOut) {
    // Whoever listens for the expiring registration takes the refresh over, and here never sends.
    int expiring = 0;
    peer.start();
    // The handler has to be added between start() and open(): the user agent must exist, and the
    // first REGISTER must not have been answered yet.
    peer.ua().on<EventRegistrationExpiring>([&](const EventRegistrationExpiring&) { ++expiring; });
    peer.open();
    SentMessage reg = peer.nextSent();
    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    peer.listener.events.clear();

    peer.advance(595s);
    EXPECT_EQ(expiring, 1);
    EXPECT_TRUE(peer.nothingSent());
    // 595 + 5 = 600 s, the end of the binding. No request is under way that could still time out,
    // so the expiry itself ends the registration, with a reason of its own.
    peer.advance(5s);
    EXPECT_EQ(peer.listener.events,
              (Strings{"registration REGISTRATION_FAILED 408 Registration expired",
                       "registration UNREGISTERED 408 Registration expired"}));
}

struct FailureCase {
    const char* name;
    int status;
    // Header lines of the response; "<own>" stands for the REGISTER's bare contact.
    Strings headers;
    std::string event;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistrationFailure : public RegistratorTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegistrationFailure, ReportsTheCause) {
    const FailureCase& c = GetParam();
    peer.connect();
    SentMessage reg = peer.nextSent();
    Strings headers;
    // The line is taken by value because the placeholder is replaced in it; 5 is the length of
    // "<own>". The case can't hold the contact itself, as it is known only once the REGISTER has
    // been sent.
    for (std::string line : c.headers) {
        if (auto at = line.find("<own>"); at != std::string::npos) {
            line.replace(at, 5, bareContact(reg));
        }
        headers.push_back(line);
    }
    peer.reply(reg, c.status, headers);
    // Only the last event counts here, as connecting may have reported others before it.
    EXPECT_EQ(peer.listener.events.back(), c.event);
    EXPECT_FALSE(peer.helper.registered());
    EXPECT_TRUE(peer.nothingSent());
}

// A 200 counts only if it lists this user agent's own contact with a lifetime above zero; a
// registrar's answer may also name other devices' bindings. A 423 leads to a retry only if its
// minimum exceeds what was asked for, and 300 is below 600. A challenge that can't be answered
// ends the attempt without a second REGISTER.
INSTANTIATE_TEST_SUITE_P(
    Responses, RegistrationFailure,
    ::testing::Values(
        FailureCase{"forbidden", 403, {}, "registration REGISTRATION_FAILED 403 Rejected"},
        FailureCase{"no contact",
                    200,
                    {},
                    "registration REGISTRATION_FAILED 200 REGISTER response has no Contact"},
        FailureCase{
            "only other contacts",
            200,
            {"Contact: <sip:someone-else@host.invalid>;expires=600"},
            "registration REGISTRATION_FAILED 200 REGISTER response has no matching Contact"},
        FailureCase{
            "zero lifetime",
            200,
            {"Contact: <own>;expires=0"},
            "registration REGISTRATION_FAILED 200 REGISTER response has invalid expiration"},
        FailureCase{"423 with a smaller minimum",
                    423,
                    {"Min-Expires: 300"},
                    "registration REGISTRATION_FAILED 423 SIP Failure Code"},
        FailureCase{"423 without a minimum",
                    423,
                    {},
                    "registration REGISTRATION_FAILED 423 SIP Failure Code"},
        // The server's challenge is at fault, not the credentials.
        FailureCase{"401 without a challenge",
                    401,
                    {},
                    "registration REGISTRATION_FAILED 401 Malformed Challenge"},
        FailureCase{"401 whose challenge has no nonce",
                    401,
                    {"WWW-Authenticate: Digest realm=\"example.com\""},
                    "registration REGISTRATION_FAILED 401 Malformed Challenge"},
        FailureCase{"407 with an unknown algorithm",
                    407,
                    {"Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n\", "
                     "algorithm=SHA-512"},
                    "registration REGISTRATION_FAILED 407 Malformed Challenge"}));

TEST_F(RegistratorTest, A423RaisesTheLifetimeForEveryLaterRegister) {
    peer.settings.register_expires = 3;
    peer.connect();
    // The minimum of 5 is above the configured 3, so the registrator tries again by itself, this
    // time with 10.
    peer.reply(peer.nextSent(), 423, {"Min-Expires: 5"});
    SentMessage retry = peer.nextSent();
    EXPECT_EQ(retry.header("Expires"), "10");
    peer.reply(retry, 200, {UaFixture::contactOf(retry, 10)});
    // 10 - 5 = 5 s until the refresh. It must ask for 10 again; falling back to the configured 3
    // would bring on another 423.
    peer.advance(5s);
    EXPECT_EQ(peer.nextSent().header("Expires"), "10");
}

TEST_F(RegistratorTest, IgnoresAnswersToOtherRequestsAndASecondRegisterInFlight) {
    peer.connect();
    SentMessage reg = peer.nextSent();
    // The first REGISTER is still unanswered, so this call only writes a debug line.
    peer.ua().registrator().register_();
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_TRUE(peer.logged(LogLevel::debug, "Register request in progress..."));

    std::string stale = UaFixture::responseText(reg, 200, {UaFixture::contactOf(reg)});
    // Replaces "CSeq: " (6 characters) and the digits after it: for CSeq 1 that is 7 characters.
    // The method behind the number stays, so only the number no longer fits the request.
    stale.replace(stale.find("CSeq: "), 6 + std::to_string(reg.cseq()).size(), "CSeq: 999");
    peer.inject(stale);
    EXPECT_FALSE(peer.helper.registered());
}

// unregister() in each state of the registrator, with what it sent and what it reported.
TEST_F(RegistratorTest, UnregisterWhenNothingIsRegisteredSendsNothing) {
    // No REGISTER goes out on connecting, so there is neither a binding nor a request to wait for.
    peer.settings.register_ = false;
    peer.connect();
    unregister();
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::notRegistered});
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RegistratorTest, UnregisterWhileTheFirstRegisterIsInFlightRemovesWhatItMade) {
    peer.connect();
    SentMessage reg = peer.nextSent();
    // The request can't be taken back, and its answer may still create a binding. The call
    // therefore sends nothing yet and waits for that answer.
    unregister();
    EXPECT_TRUE(peer.nothingSent());

    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    SentMessage removal = peer.nextSent();
    EXPECT_EQ(removal.header("Expires"), "0");
    // The removal names the same contact as the REGISTER, with lifetime 0, so it takes away just
    // this binding and leaves those of other devices alone.
    EXPECT_EQ(removal.header("Contact"), bareContact(reg) + ";expires=0");
    EXPECT_EQ(removal.header("Call-ID"), reg.header("Call-ID"));
    EXPECT_TRUE(outcomes.empty());

    peer.reply(removal, 200);
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::removed});
    EXPECT_EQ(peer.listener.events.back(), "registration UNREGISTERED 200 unregistered");
    EXPECT_FALSE(peer.helper.registered());
}

TEST_F(RegistratorTest, UnregisterWhileTheFirstRegisterFailsHasNothingToRemove) {
    peer.connect();
    SentMessage reg = peer.nextSent();
    unregister();
    // The refusal means no binding was made, so the waiting call ends without a removal.
    peer.reply(reg, 403);
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::notRegistered});
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RegistratorTest, UnregisterFailsWhenTheTransportGoesWhileItWaits) {
    peer.connect();
    peer.nextSent();
    unregister();
    // With the transport gone the answer can't arrive, and whether a binding exists stays open.
    // The outcome is therefore failed, unlike after a 403.
    peer.dropConnection();
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::failed});
}

TEST_F(RegistratorTest, UnregisterWhileRefreshingWaitsForTheRefresh) {
    SentMessage refresh = refreshing();
    unregister();
    EXPECT_TRUE(peer.nothingSent());
    // The removal follows only after the refresh has been answered, so the two requests are never
    // under way together.
    peer.reply(refresh, 200, {UaFixture::contactOf(refresh)});
    SentMessage removal = peer.nextSent();
    EXPECT_EQ(removal.header("Expires"), "0");
    peer.reply(removal, 200);
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::removed});
}

// An answer to the removal, the outcome both callers get and the one event the listener hears.
struct RemovalCase {
    const char* name;
    int status;  // 0: no answer at all
    UnregisterOutcome outcome;
    std::string event;
};

void PrintTo(const RemovalCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistrationRemoval : public RegistratorTest,
                            public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RegistrationRemoval, ReportsWhatTheRegistrarMadeOfIt) {
    const RemovalCase& c = GetParam();
    registered();
    unregister();
    unregister();  // a second call shares the removal in flight
    SentMessage removal = peer.nextSent();
    if (c.status == 0) {
        peer.advance(32s);
    } else {
        // A provisional answer settles nothing; the calls go on waiting for a final one.
        peer.reply(removal, 100);
        EXPECT_TRUE(outcomes.empty());
        peer.reply(removal, c.status);
    }
    // One outcome for each call but a single event and a single request. The inner parentheses
    // keep the macro from splitting its argument at the comma.
    EXPECT_EQ(outcomes, (std::vector{c.outcome, c.outcome}));
    EXPECT_EQ(peer.listener.events, Strings{c.event});
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_FALSE(peer.helper.registered());
}

// However the removal ends, the user agent counts as unregistered afterwards; only the outcome
// tells whether the registrar agreed. The unanswered removal is reported with code 0, where an
// unanswered refresh gives 408.
INSTANTIATE_TEST_SUITE_P(
    Answers, RegistrationRemoval,
    ::testing::Values(RemovalCase{"accepted", 200, UnregisterOutcome::removed,
                                  "registration UNREGISTERED 200 unregistered"},
                      RemovalCase{"refused", 403, UnregisterOutcome::failed,
                                  "registration UNREGISTERED 403 Rejected"},
                      RemovalCase{"unanswered", 0, UnregisterOutcome::failed,
                                  "registration UNREGISTERED 0 Request Timeout"}));

TEST_F(RegistratorTest, UnregisterOnAStoppedUserAgentIsAClearNoOp) {
    registered();
    peer.helper.stop();
    // stop() has sent a removal of its own. It is taken out here so that nothingSent() below
    // speaks only of unregister().
    peer.takeSent();
    unregister();
    EXPECT_EQ(outcomes, std::vector{UnregisterOutcome::stopped});
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RegistratorTest, StopRemovesTheBindingBeforeTheTransportCloses) {
    registered();
    peer.helper.stop();
    SentMessage removal = peer.nextSent();
    EXPECT_EQ(removal.header("Expires"), "0");
    // The transport has to stay open here, or the removal's answer could not come back.
    EXPECT_FALSE(peer.connection().closedByClient);
    peer.reply(removal, 200);
    EXPECT_EQ(peer.listener.events.back(), "registration UNREGISTERED 200 unregistered");
    peer.advance(2s);
    EXPECT_TRUE(peer.connection().closedByClient);
}

TEST_F(RegistratorTest, StopWhileTheFirstRegisterIsInFlightRemovesWhatItMayMake) {
    peer.connect();
    SentMessage reg = peer.nextSent();
    peer.helper.stop();
    // Unlike unregister(), stop() doesn't wait for the first REGISTER's answer and sends the
    // removal at once. The higher CSeq marks it as the later of the two, so the registrar can tell
    // which one holds.
    SentMessage removal = peer.nextSent();
    EXPECT_EQ(removal.header("Expires"), "0");
    EXPECT_GT(removal.cseq(), reg.cseq());
    // The first REGISTER's late answer changes nothing.
    peer.reply(reg, 200, {UaFixture::contactOf(reg)});
    EXPECT_FALSE(peer.helper.registered());
}

}  // namespace
}  // namespace ortane::testing
