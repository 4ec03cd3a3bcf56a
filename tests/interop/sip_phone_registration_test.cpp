#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "interop/sip_phone_scenario.h"

namespace nembra::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

Strings kinds(const std::vector<QJsonObject>& events) {
    Strings result;
    for (const QJsonObject& event : events) {
        result.push_back(eventText(event, "event"));
    }
    return result;
}

// The message of the one error event of a phone that never registered.
std::string theOnlyError(SipPhoneProcess& phone) {
    EXPECT_TRUE(phone.events("registered").empty());
    const std::vector<QJsonObject> errors = phone.events("error");
    EXPECT_EQ(errors.size(), 1u);
    return errors.empty() ? "" : eventText(errors[0], "message");
}

class SipPhoneRegistrationTest : public SipPhoneScenarioTest {};

TEST_F(SipPhoneRegistrationTest, RegistersAfterTheDigestChallengeAndRemovesTheBinding) {
    SipPhoneProcess& phone = startPhone(kAlice, {});

    ASSERT_EQ(phone.waitForExit(), 0);
    const std::vector<QJsonObject> events = phone.events();
    EXPECT_THAT(kinds(events), ElementsAre("transport", "registered", "unregistered", "transport"));
    const QJsonObject registered = events.at(1);
    EXPECT_EQ(eventNumber(registered, "status"), 200);
    EXPECT_EQ(eventText(registered, "aor"), "sip:alice@" + peer.domain);
    EXPECT_EQ(eventNumber(events.at(2), "status"), 200);

    // The first REGISTER carries no credentials and is challenged; so is the removing one, which
    // the server answers once it is authenticated.
    EXPECT_THAT(registrarOutcomes(peer.logFile, contactUser(registered)),
                ElementsAre("challenged", "saved expires=600", "challenged", "saved expires=0"));
}

TEST_F(SipPhoneRegistrationTest, RefreshesTheBindingBeforeItExpires) {
    // A 10 s binding is refreshed 5 s before its end, so about every 5 s; staying 13 s outlives
    // the first lifetime, so without a refresh the stack's expiry watchdog would report the
    // registration lost. How many refreshes fit depends on the machine's pace: at least two,
    // the one near the end perhaps not.
    SipPhoneProcess& phone = startPhone(kBob, {"--register-expires", "10", "--stay", "13"});

    ASSERT_EQ(phone.waitForExit(), 0);
    EXPECT_THAT(kinds(phone.events()),
                ElementsAre("transport", "registered", "unregistered", "transport"));
    Strings saved;
    for (const std::string& outcome :
         registrarOutcomes(peer.logFile, contactUser(phone.events("registered").at(0)))) {
        if (outcome.starts_with("saved")) {
            saved.push_back(outcome);
        }
    }
    // The registration, at least two refreshes, then the removal.
    ASSERT_GE(saved.size(), 4u) << ::testing::PrintToString(saved);
    EXPECT_EQ(saved.back(), "saved expires=0");
    saved.pop_back();
    EXPECT_THAT(saved, Each(Eq("saved expires=10")));
}

TEST_F(SipPhoneRegistrationTest, AWrongPasswordEndsTheRunWithAClearError) {
    std::vector<std::string> arguments = accountArguments(kCarol, peer);
    arguments.insert(arguments.end(), {"--password", "not-carols-password"});
    SipPhoneProcess& phone = startPhoneWith("carol-wrong", std::move(arguments));

    ASSERT_EQ(phone.waitForExit(), 1);
    const std::string error = theOnlyError(phone);
    EXPECT_THAT(error, HasSubstr("Registration failed: 401 Unauthorized"));
    EXPECT_THAT(error, HasSubstr("check the user, the password and the realm"));
}

TEST_F(SipPhoneRegistrationTest, WithoutTheTestAuthorityTheServerIsNotTrusted) {
    std::vector<std::string> arguments = {"--ws",      peer.wssUrl, "--user",     kAlice.name,
                                          "--realm",   peer.domain, "--password", kAlice.password,
                                          "--timeout", "3"};
    SipPhoneProcess& phone = startPhoneWith("alice-untrusted", std::move(arguments));

    ASSERT_EQ(phone.waitForExit(), 3);
    const std::string error = theOnlyError(phone);
    EXPECT_THAT(error, HasSubstr("Timed out after 3 s before the registration succeeded; the last "
                                 "connection failed:"));
    EXPECT_THAT(error, HasSubstr("certificate"));
}

TEST_F(SipPhoneRegistrationTest, ATerminationSignalRemovesTheRegistrationFirst) {
    SipPhoneProcess& phone = startPhone(kCarol, {"--stay", "60"});
    const std::optional<QJsonObject> registered = phone.waitForEvent("registered");
    ASSERT_TRUE(registered);

    phone.sendSignal(SIGTERM);
    ASSERT_EQ(phone.waitForExit(), 1);
    EXPECT_THAT(kinds(phone.events()),
                ElementsAre("transport", "registered", "error", "unregistered", "transport"));
    EXPECT_EQ(eventText(phone.events("error").at(0), "message"),
              "Interrupted by SIGTERM before the scenario completed.");
    EXPECT_EQ(eventNumber(phone.events("unregistered").at(0), "status"), 200);
    EXPECT_EQ(registrarOutcomes(peer.logFile, contactUser(*registered)).back(), "saved expires=0");
}

// Against a Kamailio of its own, since it restarts the server.
TEST_F(SipPhoneRegistrationTest, RegistersAgainWhenTheServerComesBack) {
    OwnKamailioPeer own(std::string(NEMBRA_KAMAILIO_RUN_DIR) + "-restart");
    ASSERT_TRUE(own.peer()) << own.error();
    extraPeer = &*own.peer();
    SipPhoneProcess& phone = startPhone(kCarol, {"--stay", "15"}, &*own.peer());
    const std::optional<QJsonObject> first = phone.waitForEvent("registered");
    ASSERT_TRUE(first);

    ASSERT_TRUE(own.restart()) << own.error();
    // The server forgot the binding; the phone learns it from the closed connection.
    ASSERT_TRUE(phone.waitForEvent("unregistered"));
    const std::optional<QJsonObject> second = phone.waitForEvent("registered", 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(eventNumber(*second, "status"), 200);
    EXPECT_EQ(eventText(*second, "contact"), eventText(*first, "contact"));

    ASSERT_EQ(phone.waitForExit(), 0);
    // One Call-ID for the whole run: the binding made before the restart, the one made after it,
    // and its removal.
    EXPECT_THAT(registrarOutcomes(own.peer()->logFile, contactUser(*second)),
                ElementsAre("challenged", "saved expires=600", "challenged", "saved expires=600",
                            "challenged", "saved expires=0"));
}

}  // namespace
}  // namespace nembra::testing
