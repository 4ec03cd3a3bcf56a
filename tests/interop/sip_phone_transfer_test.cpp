/*
 * Checks call transfer between three real phones on a Kamailio that belongs to the test. The
 * fixture starts carol and bob, waits for their registrations and then lets alice call, after
 * which the phones act by themselves according to their arguments. The tests mostly wait for the
 * processes to exit and then judge the recorded events, filtered by call role and reduced to
 * sequences of states. Two tests cover successful transfers, blind and attended, and the third a
 * target that is not registered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interop/sip_phone_scenario.h"

namespace nembra::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::IsSupersetOf;
using Strings = std::vector<std::string>;

// The events of one of the phone's calls, by its role ("call", "transferred", ...).
std::vector<QJsonObject> eventsOfCall(SipPhoneProcess& phone, const std::string& role) {
    // Events without a "call" field read as "" and so match no named role.
    std::vector<QJsonObject> events;
    for (const QJsonObject& event : phone.events()) {
        if (eventText(event, "call") == role) {
            events.push_back(event);
        }
    }
    return events;
}

Strings statesOfCall(SipPhoneProcess& phone, const std::string& role) {
    return callStates(eventsOfCall(phone, role));
}

std::optional<QJsonObject> lastOfCall(SipPhoneProcess& phone, const std::string& role,
                                      const std::string& kind) {
    // Later matches overwrite earlier ones, so of several media reports the newest counts; none
    // means that the call never had an event of this kind.
    std::optional<QJsonObject> last;
    for (const QJsonObject& event : eventsOfCall(phone, role)) {
        if (eventText(event, "event") == kind) {
            last = event;
        }
    }
    return last;
}

Strings transferStates(SipPhoneProcess& phone) {
    Strings states;
    for (const QJsonObject& event : phone.events("transfer")) {
        states.push_back(eventText(event, "state"));
    }
    return states;
}

// Alice calls bob; bob transfers her to carol. Carol answers whatever reaches her and hangs up
// each call three seconds after it is up.
class SipPhoneTransferTest : public SipPhoneOwnServerTest {
protected:
    void transfer(const std::string& transferOption) {
        // Carol and bob must both be registered before alice is started, since her call sets off
        // the whole chain: bob has to be reachable for the call and carol for the transfer. A
        // failed assertion returns from this helper alone and leaves alice null, so tests wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        carol =
            &startPhone(kCarol, {"--answer", "--loopback-media", "--hangup-after", "3"}, &server());
        bob =
            &startPhone(kBob, {"--answer", "--loopback-media", transferOption, "carol"}, &server());
        ASSERT_TRUE(carol->waitForEvent("registered"));
        ASSERT_TRUE(bob->waitForEvent("registered"));
        alice = &startPhone(kAlice, {"--call", "bob", "--loopback-media"}, &server());
    }

    void expectAllCompleted() {
        // The exits are awaited one after another, but the phones run in parallel, so the order
        // does not matter. Once all have exited, their event lists are final.
        EXPECT_EQ(alice->waitForExit(), 0);
        EXPECT_EQ(bob->waitForExit(), 0);
        EXPECT_EQ(carol->waitForExit(), 0);
    }

    // The call of `role` carried audio into `phone`.
    static void expectAudioReceived(SipPhoneProcess& phone, const std::string& role) {
        // Names the phone and role in a failure message, as one test calls this for several calls.
        SCOPED_TRACE(phone.name() + " " + role);
        const std::optional<QJsonObject> media = lastOfCall(phone, role, "media");
        ASSERT_TRUE(media);
        // Both directions are checked; a missing count reads as 0 and fails as well.
        EXPECT_THAT(media->value("packets_received").toInt(), Gt(0));
        EXPECT_THAT(media->value("packets_sent").toInt(), Gt(0));
    }

    SipPhoneProcess* alice = nullptr;
    SipPhoneProcess* bob = nullptr;
    SipPhoneProcess* carol = nullptr;
};

TEST_F(SipPhoneTransferTest, BlindTransferHandsTheCallerToTheTarget) {
    ASSERT_NO_FATAL_FAILURE(transfer("--transfer"));
    ASSERT_NO_FATAL_FAILURE(expectAllCompleted());

    // Bob asks alice to call carol and leaves once she reports that carol answered.
    EXPECT_THAT(transferStates(*bob), IsSupersetOf({"refer_sent", "refer_accepted", "succeeded"}));
    // The superset check ignores order and allows further states, so the last state is checked
    // separately.
    EXPECT_EQ(transferStates(*bob).back(), "succeeded");
    EXPECT_THAT(statesOfCall(*bob, "call"), ElementsAre("progress", "confirmed", "ended"));
    // Bob hangs up his own leg after the transfer has succeeded; alice does not end it.
    EXPECT_EQ(eventText(*lastOfCall(*bob, "call", "ended"), "originator"), "local");

    EXPECT_THAT(transferStates(*alice), ElementsAre("referred"));
    EXPECT_THAT(statesOfCall(*alice, "call"), ElementsAre("progress", "confirmed", "ended"));
    // The new call is a separate one at alice, with its own role, and runs through its states
    // after "call" was confirmed.
    EXPECT_THAT(statesOfCall(*alice, "transferred"), ElementsAre("progress", "confirmed", "ended"));
    EXPECT_EQ(eventText(*lastOfCall(*alice, "transferred", "confirmed"), "remote"), "carol");

    EXPECT_EQ(eventText(carol->events("incoming").at(0), "from"), "alice");
    expectAudioReceived(*alice, "call");
    expectAudioReceived(*alice, "transferred");
    expectAudioReceived(*carol, "call");
}

TEST_F(SipPhoneTransferTest, AttendedTransferReplacesTheConsultationAtTheTarget) {
    ASSERT_NO_FATAL_FAILURE(transfer("--attended-transfer"));
    ASSERT_NO_FATAL_FAILURE(expectAllCompleted());

    // Bob holds alice, consults carol, then asks alice to replace his call with carol.
    EXPECT_THAT(statesOfCall(*bob, "call"), ElementsAre("progress", "confirmed", "held", "ended"));
    EXPECT_THAT(statesOfCall(*bob, "consultation"), ElementsAre("progress", "confirmed", "ended"));
    // Carol's side ends the consultation, because the call from alice takes its place.
    EXPECT_EQ(eventText(*lastOfCall(*bob, "consultation", "ended"), "originator"), "remote");
    EXPECT_THAT(transferStates(*bob), Contains("succeeded"));
    expectAudioReceived(*bob, "consultation");

    EXPECT_THAT(transferStates(*alice), ElementsAre("referred"));
    EXPECT_THAT(statesOfCall(*alice, "transferred"), ElementsAre("progress", "confirmed", "ended"));
    EXPECT_EQ(eventText(*lastOfCall(*alice, "transferred", "confirmed"), "remote"), "carol");

    // At carol the replacing call from alice ends the consultation from bob.
    const std::vector<QJsonObject> incoming = carol->events("incoming");
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(incoming.size(), 2u);
    EXPECT_EQ(eventText(incoming[0], "from"), "bob");
    EXPECT_EQ(eventText(incoming[1], "from"), "alice");
    EXPECT_TRUE(incoming[1].value("replaces").toBool());
    // Carol has two calls: "call" is the consultation with bob, "replacing" the one from alice
    // that takes over.
    EXPECT_THAT(statesOfCall(*carol, "replacing"), ElementsAre("progress", "confirmed", "ended"));
    EXPECT_THAT(statesOfCall(*carol, "call"), ElementsAre("progress", "confirmed", "ended"));
    expectAudioReceived(*alice, "transferred");
    expectAudioReceived(*carol, "replacing");
}

TEST_F(SipPhoneTransferTest, ATransferToAnAbsentTargetFailsWithTheTargetsAnswer) {
    // Does not use transfer(), which would start carol; with no binding for her, the server
    // answers 404.
    bob = &startPhone(kBob, {"--answer", "--loopback-media", "--transfer", "carol"}, &server());
    ASSERT_TRUE(bob->waitForEvent("registered"));
    alice = &startPhone(kAlice, {"--call", "bob", "--loopback-media"}, &server());

    // Both phones report failure by exit status 1, alice too, although her first call to bob was
    // set up.
    EXPECT_EQ(bob->waitForExit(), 1);
    EXPECT_EQ(alice->waitForExit(), 1);
    EXPECT_EQ(transferStates(*bob).back(), "failed");
    const std::vector<QJsonObject> errors = bob->events("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(eventText(errors[0], "message"),
              "The transfer to carol failed: the transfer target did not take the call: "
              "SIP/2.0 404 Not Found.");
    // The attempt ends without any "progress" before it, as no phone was there to ring.
    EXPECT_THAT(statesOfCall(*alice, "transferred"), ElementsAre("ended"));
    EXPECT_TRUE(lastOfCall(*alice, "transferred", "ended")->value("failed").toBool());
}

}  // namespace
}  // namespace nembra::testing
