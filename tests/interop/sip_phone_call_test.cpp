#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "interop/sip_phone_scenario.h"

namespace nembra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Gt;
using Strings = std::vector<std::string>;

// The events of the call itself, without transport and registration.
Strings callEvents(SipPhoneProcess& phone) {
    return callStates(phone.events());
}

// Each call runs through a Kamailio of its own.
class SipPhoneCallTest : public SipPhoneOwnServerTest {
protected:
    // Bob answers the next call; alice calls him once he is registered.
    void call(std::vector<std::string> callerOptions,
              std::vector<std::string> answererOptions = {}) {
        answererOptions.insert(answererOptions.begin(), {"--answer", "--loopback-media"});
        bob = &startPhone(kBob, answererOptions, &server());
        ASSERT_TRUE(bob->waitForEvent("registered"));
        callerOptions.insert(callerOptions.begin(), {"--call", "bob", "--loopback-media"});
        alice = &startPhone(kAlice, callerOptions, &server());
    }

    // Both sides counted packets in both directions while the call was up.
    void expectAudioBothWays() {
        for (SipPhoneProcess* phone : {alice, bob}) {
            SCOPED_TRACE(phone->name());
            const std::vector<QJsonObject> media = phone->events("media");
            ASSERT_FALSE(media.empty());
            EXPECT_THAT(media.back().value("packets_received").toInt(), Gt(0));
            EXPECT_THAT(media.back().value("packets_sent").toInt(), Gt(0));
        }
    }

    SipPhoneProcess* alice = nullptr;
    SipPhoneProcess* bob = nullptr;
};

TEST_F(SipPhoneCallTest, ACallCarriesAudioBothWaysUntilTheCallerHangsUp) {
    ASSERT_NO_FATAL_FAILURE(call({"--hangup-after", "3"}));

    ASSERT_EQ(alice->waitForExit(), 0);
    ASSERT_EQ(bob->waitForExit(), 0);
    EXPECT_THAT(callEvents(*alice), ElementsAre("progress", "confirmed", "ended"));
    EXPECT_THAT(callEvents(*bob), ElementsAre("incoming", "progress", "confirmed", "ended"));
    EXPECT_EQ(eventText(bob->events("incoming").at(0), "from"), "alice");
    EXPECT_EQ(eventText(alice->events("ended").at(0), "originator"), "local");
    EXPECT_EQ(eventText(bob->events("ended").at(0), "originator"), "remote");
    expectAudioBothWays();
}

// The packets the phone had received at the first media report after an event of `kind`.
int receivedAfter(SipPhoneProcess& phone, const std::string& kind) {
    bool seen = false;
    for (const QJsonObject& event : phone.events()) {
        seen = seen || eventText(event, "event") == kind;
        if (seen && eventText(event, "event") == "media") {
            return event.value("packets_received").toInt();
        }
    }
    return -1;
}

TEST_F(SipPhoneCallTest, AHeldCallIsResumedAndCarriesAudioAgain) {
    ASSERT_NO_FATAL_FAILURE(
        call({"--hold-after", "1", "--resume-after", "2", "--hangup-after", "4"}));

    ASSERT_EQ(alice->waitForExit(), 0);
    ASSERT_EQ(bob->waitForExit(), 0);
    EXPECT_THAT(callEvents(*alice),
                ElementsAre("progress", "confirmed", "held", "resumed", "ended"));
    EXPECT_THAT(callEvents(*bob),
                ElementsAre("incoming", "progress", "confirmed", "held", "resumed", "ended"));
    EXPECT_EQ(eventText(alice->events("held").at(0), "originator"), "local");
    EXPECT_EQ(eventText(bob->events("held").at(0), "originator"), "remote");

    // While alice holds the call (a second), bob sends her nothing; after she resumes it (two
    // seconds) his audio comes again. Opus sends 50 packets a second.
    const int atHold = receivedAfter(*alice, "held");
    const int atResume = receivedAfter(*alice, "resumed");
    const int atEnd = alice->events("media").back().value("packets_received").toInt();
    EXPECT_LT(atResume - atHold, 10) << "held at " << atHold << ", resumed at " << atResume;
    EXPECT_GT(atEnd - atResume, 50) << "resumed at " << atResume << ", ended at " << atEnd;
    expectAudioBothWays();
}

// The digits of the phone's `dtmf` events in `direction`.
std::string dtmfDigits(SipPhoneProcess& phone, const std::string& direction) {
    std::string digits;
    for (const QJsonObject& event : phone.events("dtmf")) {
        if (eventText(event, "direction") == direction) {
            digits += eventText(event, "digit");
        }
    }
    return digits;
}

TEST_F(SipPhoneCallTest, TheAnsweringPhoneReceivesTheCallersDigitsAsTelephoneEvents) {
    ASSERT_NO_FATAL_FAILURE(call({"--dtmf", "12#", "--hangup-after", "4"}));

    ASSERT_EQ(alice->waitForExit(), 0);
    ASSERT_EQ(bob->waitForExit(), 0);
    EXPECT_EQ(dtmfDigits(*alice, "sent"), "12#");
    EXPECT_EQ(dtmfDigits(*bob, "received"), "12#");
    EXPECT_EQ(dtmfDigits(*alice, "received"), "");
    EXPECT_EQ(dtmfDigits(*bob, "sent"), "");
}

// The dialog states a watcher reported, without repeats and without "none" (no dialog).
Strings watchedStates(SipPhoneProcess& watcher) {
    Strings states;
    for (const QJsonObject& event : watcher.events("presence")) {
        const std::string state = eventText(event, "state");
        if (state != "none" && (states.empty() || states.back() != state)) {
            states.push_back(state);
        }
    }
    return states;
}

// The server publishes the callee's side of each call it proxies as early, confirmed and then
// terminated, and notifies the watcher over the connection its SUBSCRIBE came on.
TEST_F(SipPhoneCallTest, AWatcherSeesAColleaguesCallRingBeAnsweredAndEnd) {
    SipPhoneProcess& carol = startPhone(kCarol, {"--watch", "bob", "--stay", "30"}, &server());
    // Bob has no dialog yet: the server's first notification has no body, and no event.
    ASSERT_TRUE(carol.waitForEvent("registered"));
    ASSERT_NO_FATAL_FAILURE(call({}, {"--hangup-after", "2"}));
    ASSERT_EQ(bob->waitForExit(), 0);
    ASSERT_EQ(alice->waitForExit(), 0);
    for (std::size_t count = 1;
         watchedStates(carol).empty() || watchedStates(carol).back() != "terminated"; ++count) {
        ASSERT_TRUE(carol.waitForEvent("presence", count, 10'000))
            << "carol saw " << ::testing::PrintToString(watchedStates(carol));
    }
    EXPECT_THAT(watchedStates(carol), ElementsAre("early", "confirmed", "terminated"));
    EXPECT_EQ(eventText(carol.events("presence").at(0), "extension"), "bob");
}

TEST_F(SipPhoneCallTest, BothPhonesRegisterAgainWhenTheServerRestartsMidCall) {
    ASSERT_NO_FATAL_FAILURE(call({"--hangup-after", "30"}));
    ASSERT_TRUE(alice->waitForEvent("confirmed"));
    ASSERT_TRUE(bob->waitForEvent("confirmed"));

    ASSERT_TRUE(own->restart()) << own->error();
    for (SipPhoneProcess* phone : {alice, bob}) {
        SCOPED_TRACE(phone->name());
        ASSERT_TRUE(phone->waitForEvent("registered", 2, 30'000));
        // The connection was lost and came back in between.
        const auto transports = phone->events("transport");
        EXPECT_TRUE(std::ranges::any_of(transports, [](const QJsonObject& event) {
            return eventText(event, "state") == "disconnected";
        }));
        EXPECT_TRUE(phone->events("ended").empty()) << "the call does not depend on the server";
    }
}

}  // namespace
}  // namespace nembra::testing
