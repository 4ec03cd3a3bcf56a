/*
 * Drives the voice service through a three-way merge: an answered call, a consultation and a
 * bridge call, against a fake SIP stack and a clock the tests advance by hand. Tests feed call
 * states in through facade().emitCall, then read the hangups and REFERs recorded on the fake
 * calls, the published state and the completed history records. A full merge runs in a fixed
 * order: arm, consult, dial the bridge, refer and release the consultation, refer the original,
 * finish. The fixture's call pointers are shared with its helpers, so carol is null until
 * armWithCarol has run and bridge until dialBridge has.
 */
#include <gtest/gtest.h>

#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using ortane::CallStateEnum;
using ortane::Originator;
using namespace std::chrono_literals;

// A registered phone with one answered call from Bob, whose re-INVITEs are taken at once.
class VoiceConferenceTest : public ::testing::Test, public VoiceServiceHarness {
public:
    // The second before CONFIRMED keeps the time before the answer apart from the talking time:
    // the merge test expects 60 s, not 61.
    VoiceConferenceTest() {
        registerPhone();
        bob = incomingCall("in-1", "201", "Bob Jones");
        bob->autoConfirmReoffers = true;
        time.advance(1s);
        facade().emitCall(bob, CallStateEnum::CONFIRMED);
    }

    ThreeWayTelephony& telephony() { return *service; }

    // Armed, with a connected consultation to Carol.
    void armWithCarol() {
        // ASSERT ends the helper here, so lastCall is not taken for Carol's call when the
        // consultation was never placed.
        ASSERT_TRUE(await(telephony().prepareConference()));
        ASSERT_TRUE(await(telephony().startConsultTransfer(u"103"_qs, u"Carol"_qs)));
        // Read lastCall before anything else is dialled, because dialBridge takes the bridge
        // session from the same field.
        carol = facade().lastCall;
        carol->autoConfirmReoffers = true;
        facade().emitCall(carol, CallStateEnum::CONFIRMED);
    }

    // Dials the bridge; the bridge session as the stack made it.
    std::shared_ptr<Outcome<std::optional<QString>>> dialBridge() {
        // Started rather than awaited: the join completes only when the bridge confirms, the wait
        // runs out or the original is restored. The settle lets the call be placed, so that
        // lastCall is the bridge.
        auto joined = started(telephony().joinConferenceBridge(u"sip:conf-7@bridge.example"_qs));
        settle();
        bridge = facade().lastCall;
        // Set by hand so the test can recognise it: this is the value the join hands back once the
        // bridge confirms.
        bridge->callId = "bridge-call-id";
        return joined;
    }

    std::shared_ptr<FakeVoiceSipCall> bob;
    std::shared_ptr<FakeVoiceSipCall> carol;
    std::shared_ptr<FakeVoiceSipCall> bridge;
};

TEST_F(VoiceConferenceTest, BothLegsMoveIntoTheBridgeAndTheConferenceIsOneHistoryRecord) {
    armWithCarol();
    auto joined = dialBridge();
    // Joining places a call of its own and does not reuse the consultation.
    ASSERT_NE(bridge, carol);
    EXPECT_EQ(facades.records().back()->calls.back().target, "sip:conf-7@bridge.example");
    ASSERT_TRUE(telephony().conferenceBridge());
    // The bridge takes the original party's name at once, but Carol's call stays the current one
    // until the consultation is released.
    EXPECT_EQ(telephony().conferenceBridge()->name(), u"Bob Jones");
    EXPECT_EQ(state().currentCall()->id(), carol->sessionId->c_str());
    facade().emitCall(bridge, CallStateEnum::CONFIRMED);
    ASSERT_TRUE(joined->done);
    EXPECT_EQ(*joined->value, u"bridge-call-id");

    EXPECT_TRUE(bridge->hangups.empty());
    auto consultation = started(telephony().referConferenceLeg(ConferenceLeg::consultation,
                                                               u"sip:conf-7@bridge.example"_qs));
    ASSERT_EQ(carol->refers.size(), 1u);
    EXPECT_EQ(carol->refers[0].target, "sip:conf-7@bridge.example");
    // Without Replaces, the REFER asks Carol's phone to place a new call to the bridge; an
    // attended transfer would name an existing dialog to take over.
    EXPECT_FALSE(carol->refers[0].replaces);
    carol->refers[0].events.accepted("SIP/2.0 200 OK");
    EXPECT_TRUE(consultation->value->accepted);
    // An accepted REFER does not hang the leg up. Releasing is a separate step, and it is what
    // makes the bridge the current call.
    telephony().releaseTransferredConsultation();
    EXPECT_EQ(carol->hangups.size(), 1u);
    EXPECT_FALSE(state().consultCall());
    EXPECT_EQ(state().currentCall()->id(), telephony().conferenceBridge()->id());

    EXPECT_TRUE(bridge->hangups.empty());
    auto original = started(
        telephony().referConferenceLeg(ConferenceLeg::original, u"sip:conf-7@bridge.example"_qs));
    bob->refers.at(0).events.accepted("SIP/2.0 200 OK");
    EXPECT_TRUE(original->value->accepted);
    EXPECT_TRUE(bridge->hangups.empty());
    // Finishing drops Bob's own leg and empties the primary call, while the bridge stays up as the
    // conference.
    telephony().finishConferenceMerge();
    EXPECT_TRUE(bridge->hangups.empty());
    EXPECT_EQ(bob->hangups.size(), 1u);
    EXPECT_FALSE(state().primaryCall());
    // The merged legs end without a history record, because the conference goes on over the
    // bridge.
    facade().emitCall(bob, ending(CallStateEnum::ENDED, Originator::local, {}, "Terminated"));
    facade().emitCall(carol, ending(CallStateEnum::ENDED, Originator::local, {}, "Terminated"));
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(state().currentCall());

    time.advance(60s);
    service->hangup();
    EXPECT_EQ(bridge->hangups.size(), 1u);
    EXPECT_FALSE(state().currentCall());
    facade().emitCall(bridge, ending(CallStateEnum::ENDED, Originator::local, {}, "Terminated"));
    // The record keeps the id and direction of Bob's call, though the leg that ended last was
    // dialled out. The clock moved 60 s after Bob's call confirmed, hence the duration.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].id(), u"in-1");
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::incoming);
    EXPECT_EQ(completed[0].duration(), 60s);
}

TEST_F(VoiceConferenceTest, ABridgeAddressThatCouldMisleadTheStackIsRefusedBeforeAnyRequest) {
    // The accepted forms have the sip scheme and a user part, with or without a parameter. A line
    // break would end a header line in a SIP message, and angle brackets delimit an address there.
    const std::vector<std::pair<QString, bool>> uris = {
        {u"sip:conf-7@bridge.example"_qs, true},
        {u"sip:conf-7@bridge.example;transport=ws"_qs, true},
        {u"sips:conf-7@bridge.example"_qs, false},
        {u"tel:+15551234567"_qs, false},
        {u"sip:bridge.example"_qs, false},
        {u"sip:conf-7@bridge.example\r\nX-Evil: 1"_qs, false},
        {u"sip:conf-7@bridge.example\n"_qs, false},
        {u"<sip:conf-7@bridge.example>"_qs, false},
        {u"sip:conf-7@bridge.example>;tag=1"_qs, false},
        {u"sip:conf 7@@"_qs, false},
        {u"conf-7@bridge.example"_qs, false},
    };
    for (const auto& [uri, acceptable] : uris) {
        SCOPED_TRACE(uri.toStdString());
        EXPECT_EQ(SipUaVoiceService::isAcceptableBridgeUri(uri), acceptable);
    }
    armWithCarol();
    // Counted after Carol's call was placed, so an unchanged count means that the refused join
    // dialled nothing.
    const auto placements = facades.records().back()->calls.size();
    EXPECT_EQ(await(telephony().joinConferenceBridge(u"sip:conf-7@bridge.example<"_qs)),
              std::nullopt);
    EXPECT_EQ(facades.records().back()->calls.size(), placements);
}

TEST_F(VoiceConferenceTest, ABridgeThatNeverConfirmsGivesNoCallIdAfterTwentySeconds) {
    armWithCarol();
    auto joined = dialBridge();
    // 19.9 s and then 0.1 s more pin the limit at exactly 20 s.
    time.advance(19900ms);
    settle();
    EXPECT_FALSE(joined->done);
    time.advance(100ms);
    settle();
    ASSERT_TRUE(joined->done);
    EXPECT_EQ(*joined->value, std::nullopt);
    // The leg stays until the controller gives it up.
    EXPECT_TRUE(telephony().conferenceBridge());
    telephony().abandonConferenceBridge();
    EXPECT_FALSE(telephony().conferenceBridge());
    EXPECT_EQ(bridge->hangups.size(), 1u);
}

TEST_F(VoiceConferenceTest, TheOriginalHangingUpWhileArmedLeavesOneRecordForTheConference) {
    armWithCarol();
    // While armed, the end of Bob's call is held back from the history although he is no longer
    // the primary call. preserveConferenceSurvivor then writes his record and moves Carol into his
    // place.
    facade().emitCall(bob, ending(CallStateEnum::ENDED, Originator::remote, {}, "BYE"));
    EXPECT_TRUE(completed.empty());
    EXPECT_FALSE(state().primaryCall());
    EXPECT_EQ(state().currentCall()->id(), carol->sessionId->c_str());

    telephony().preserveConferenceSurvivor();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].id(), u"in-1");
    EXPECT_EQ(state().primaryCall()->id(), carol->sessionId->c_str());
    facade().emitCall(carol, ending(CallStateEnum::ENDED, Originator::remote, {}, "BYE"));
    // Carol's call is a plain call now, with a record of its own.
    EXPECT_EQ(completed.size(), 2u);
}

TEST_F(VoiceConferenceTest, WhileArmedFurtherCallsAreBusyAndTransfersAreRefused) {
    ASSERT_TRUE(await(telephony().prepareConference()));
    auto dave = incomingCall("in-2", "204", "Dave");
    ASSERT_EQ(dave->hangups.size(), 1u);
    // 486 is Busy Here. The turned-away caller still gets a history record, marked as rejected.
    EXPECT_EQ(dave->hangups[0].status_code, 486);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::rejected);

    // Both transfers are refused before a REFER goes out and without leaving a transferError in
    // the state.
    EXPECT_FALSE(await(service->blindTransfer(u"102"_qs)));
    EXPECT_FALSE(await(service->completeAttendedTransfer()));
    EXPECT_TRUE(bob->refers.empty());
    EXPECT_FALSE(state().transferError());

    const auto unavailable =
        await(telephony().referConferenceLeg(ConferenceLeg::original, u"sip:c@b.example"_qs));
    EXPECT_FALSE(unavailable.accepted);
    // False marks a definite refusal, as opposed to a request whose outcome is unknown.
    EXPECT_FALSE(unavailable.indeterminate);
    EXPECT_EQ(unavailable.message, u"Call unavailable.");
}

TEST_F(VoiceConferenceTest, RestoringTheOriginalDropsTheOtherLegsAndResumesIt) {
    armWithCarol();
    auto joined = dialBridge();
    EXPECT_TRUE(await(telephony().restoreConferenceOriginal()));
    EXPECT_EQ(carol->hangups.size(), 1u);
    EXPECT_EQ(bridge->hangups.size(), 1u);
    // The join was still waiting when the bridge was dropped, so restoring has to complete it as
    // well, or its caller would be left waiting.
    ASSERT_TRUE(joined->done);
    EXPECT_EQ(*joined->value, std::nullopt);
    EXPECT_FALSE(bob->held);
    EXPECT_EQ(state().currentCall()->id(), u"in-1");
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
    // No longer armed: a transfer is possible again.
    auto transfer = started(service->blindTransfer(u"102"_qs));
    // No event answers this REFER, so the test checks only that it was sent.
    EXPECT_EQ(bob->refers.size(), 1u);
}

}  // namespace
}  // namespace nembra::testing
