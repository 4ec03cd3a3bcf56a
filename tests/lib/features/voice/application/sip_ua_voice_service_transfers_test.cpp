/*
 * Walks an answered call through hold, blind transfer and warm transfer, with the tests playing
 * the SIP peer. The service works in queued steps: it sends a re-INVITE or REFER on a fake call,
 * and the test answers it, emits the matching call event and then reads the state. Order matters,
 * because a consultation is placed once the caller's hold is confirmed, and switching legs holds
 * one call before it resumes the other. All tests share the call with Bob, whose recorded
 * re-INVITEs, REFERs and hangups show what the service really sent.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lib/features/voice/application/sip_call_termination.h"
#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using ortane::CallStateEnum;
using ortane::Originator;
using namespace std::chrono_literals;

// A registered phone with one answered incoming call from Bob.
class VoiceTransfersTest : public ::testing::Test, public VoiceServiceHarness {
public:
    // Confirming the call makes it active, the phase from which a hold or transfer can start.
    VoiceTransfersTest() {
        registerPhone();
        bob = incomingCall("in-1", "201", "Bob Jones");
        facade().emitCall(bob, CallStateEnum::CONFIRMED);
    }

    // Runs queued hold steps; fake time stands still.
    void run() { settle(); }

    // Answers the open re-INVITE of `call` and reports the hold state it led to.
    void answerReoffer(const std::shared_ptr<FakeVoiceSipCall>& call, bool confirmed = true) {
        // The re-INVITE is sent by a queued step, so without this run there may be nothing to
        // answer yet.
        run();
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_FALSE(call->reoffers.empty());
        // Read before the answer, so that a further re-INVITE sent in reaction to it can't change
        // what back() refers to.
        const bool hold = call->reoffers.back().hold;
        call->answerReoffer(confirmed);
        // The call phase follows the stack's HOLD and UNHOLD events. A refusal emits neither, so
        // the call keeps the phase it had.
        if (confirmed) {
            facade().emitCall(call, hold ? CallStateEnum::HOLD : CallStateEnum::UNHOLD);
        }
        run();
    }

    // Bob held and a connected consultation with Carol on 103.
    std::shared_ptr<FakeVoiceSipCall> consultCarol() {
        // The result is kept open instead of awaited, because the start can't finish until Bob's
        // hold is answered on the next line.
        auto placed = started(service->startConsultTransfer(u"103"_qs, u" Carol "_qs));
        answerReoffer(bob);
        run();
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. The
        // value is read only if the transfer start has finished.
        EXPECT_TRUE(placed->done && *placed->value);
        auto carol = facade().lastCall;
        // These three values identify the consultation's dialog and come back in the Replaces of
        // the REFER to Bob, so they have to be set before a transfer is completed.
        carol->callId = "consult-call";
        carol->localTag = "our-tag";
        carol->remoteTag = "carol-tag";
        facade().emitCall(carol, CallStateEnum::CONFIRMED);
        return carol;
    }

    std::shared_ptr<FakeVoiceSipCall> bob;
};

// --- Hold

TEST_F(VoiceTransfersTest, HoldAndResumeAreConfirmedOneAtATime) {
    service->toggleHold();
    EXPECT_TRUE(state().holdPending());
    run();
    ASSERT_EQ(bob->reoffers.size(), 1u);
    EXPECT_TRUE(bob->reoffers[0].hold);
    service->toggleHold();  // ignored while the first one runs
    run();
    EXPECT_EQ(bob->reoffers.size(), 1u);

    answerReoffer(bob);
    EXPECT_FALSE(state().holdPending());
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::held);
    EXPECT_FALSE(state().error());
    // Waiting for a hold also watches for the session's end; that watcher has to be gone once the
    // wait is over, or each hold would leave one behind.
    EXPECT_EQ(bob->endWatchers(), 0u);

    service->toggleHold();
    answerReoffer(bob);
    ASSERT_EQ(bob->reoffers.size(), 2u);
    EXPECT_FALSE(bob->reoffers[1].hold);
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
}

// One way a hold can go. `before` prepares Bob's fake call ahead of the toggle and `meanwhile`
// acts after the queued steps have run, while a sent re-INVITE is still open. `reoffers` counts
// the re-INVITEs recorded, 0 when the attempt stops before sending, and an empty `error` means
// that no text is shown.
struct HoldRow {
    const char* name;
    std::function<void(FakeVoiceSipCall&)> before;
    std::function<void(VoiceTransfersTest&)> meanwhile;
    std::size_t reoffers;
    std::optional<QString> error;
};

TEST_F(VoiceTransfersTest, AHoldThatIsNotConfirmedLeavesTheCallAsItWasWithTheHoldText) {
    const QString notConfirmed = u"Hold was not confirmed. Please try again."_qs;
    const std::vector<HoldRow> rows = {
        {"already held here: no re-INVITE", [](FakeVoiceSipCall& c) { c.held = true; },
         [](VoiceTransfersTest&) {}, 0, std::nullopt},
        {"session already ended", [](FakeVoiceSipCall& c) { c.ended = true; },
         [](VoiceTransfersTest&) {}, 0, notConfirmed},
        {"session refuses to send", [](FakeVoiceSipCall& c) { c.reofferAnswer = false; },
         [](VoiceTransfersTest&) {}, 0, notConfirmed},
        {"peer refuses (488 or 491)", [](FakeVoiceSipCall&) {},
         [](VoiceTransfersTest& t) { t.bob->answerReoffer(false); }, 1, notConfirmed},
        {"no answer within 10 s", [](FakeVoiceSipCall&) {},
         [](VoiceTransfersTest& t) {
             // 9900 ms leaves the hold pending and the next 100 ms complete the 10 s, so both
             // sides of the limit are checked.
             t.time.advance(9900ms);
             t.run();
             EXPECT_TRUE(t.state().holdPending());
             t.time.advance(100ms);
         },
         1, notConfirmed},
        {"session ends meanwhile", [](FakeVoiceSipCall&) {},
         [](VoiceTransfersTest& t) { t.bob->endSession(false); }, 1, notConfirmed},
        {"stack throws", [](FakeVoiceSipCall& c) { c.failNext = "no dialog"; },
         [](VoiceTransfersTest&) {}, 0, notConfirmed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        *bob = FakeVoiceSipCall();
        // Bob's object was overwritten in place, so the service still holds the same pointer. The
        // session id has to be restored, as the events and the state know the call by it.
        bob->sessionId = "in-1";
        row.before(*bob);
        service->toggleHold();
        run();
        row.meanwhile(*this);
        run();
        EXPECT_EQ(bob->reoffers.size(), row.reoffers);
        EXPECT_FALSE(state().holdPending());
        EXPECT_EQ(state().error(), row.error);
        // Even the row that is already held stays active here, since no HOLD event is emitted.
        EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
        EXPECT_EQ(bob->endWatchers(), 0u);
    }
}

TEST_F(VoiceTransfersTest, ARefusedResumeKeepsTheCallHeldWithTheResumeText) {
    service->toggleHold();
    answerReoffer(bob);
    service->toggleHold();
    // The second re-INVITE is the resume; refusing it emits no UNHOLD, which is why the call stays
    // held.
    answerReoffer(bob, false);
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::held);
    EXPECT_EQ(state().error(), u"Resume was not confirmed. Please try again.");
    EXPECT_FALSE(state().holdPending());
}

// --- Blind transfer

TEST_F(VoiceTransfersTest, AnAcceptedBlindTransferReleasesTheCallAndEndsWithIt) {
    auto transfer = started(service->blindTransfer(u"(555) 123-4567"_qs));
    ASSERT_EQ(bob->refers.size(), 1u);
    // The punctuation is dropped and the ten digits 5551234567 get "+1" in front, then the
    // account's domain is appended.
    EXPECT_EQ(bob->refers[0].target, "+15551234567@acme.example");
    // A blind transfer has no second dialog to take over, so its REFER names none.
    EXPECT_FALSE(bob->refers[0].replaces);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::completing);
    // Acceptance hangs up our leg and finishes the result, but the phase stays at completing until
    // the stack reports the call's end below.
    bob->refers[0].events.accepted("SIP/2.0 200 OK");
    ASSERT_TRUE(transfer->done);
    EXPECT_TRUE(*transfer->value);
    EXPECT_EQ(bob->hangups.size(), 1u);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::completing);

    facade().emitCall(bob,
                      ending(CallStateEnum::ENDED, Originator::local, std::nullopt, "Terminated"));
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
    EXPECT_FALSE(state().currentCall());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::incoming);
}

TEST_F(VoiceTransfersTest, ABlindTransferThatFailsShowsWhyAndKeepsTheCall) {
    auto refused = started(service->blindTransfer(u"102"_qs));
    bob->refers[0].events.requestFailed(403);
    ASSERT_TRUE(refused->done);
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::failed);
    EXPECT_EQ(state().transferError(), u"The transfer request was rejected.");
    EXPECT_TRUE(bob->hangups.empty());

    EXPECT_FALSE(await(service->blindTransfer(u"  "_qs)));
    EXPECT_EQ(state().transferError(), u"Enter an extension or phone number.");

    // With the call gone, even a valid number is turned down, and with another text than the blank
    // one above.
    facade().emitCall(bob, ending(CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE"));
    EXPECT_FALSE(await(service->blindTransfer(u"102"_qs)));
    EXPECT_EQ(state().transferError(), u"The active call is not ready to transfer.");
}

// --- Warm transfer

TEST_F(VoiceTransfersTest, AWarmTransferConsultsSwitchesLegsAndCompletesWithReplaces) {
    auto placed = started(service->startConsultTransfer(u"103"_qs, u" Carol "_qs));
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::holdingPrimary);
    // Only this answer lets the service place the consultation, so lastCall is not Carol's before
    // it.
    answerReoffer(bob);
    ASSERT_TRUE(placed->done && *placed->value);
    auto carol = facade().lastCall;
    EXPECT_EQ(facades.records().back()->calls.back().target, "103@acme.example");
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::dialingConsult);
    EXPECT_EQ(state().activeTransferLeg(), VoiceTransferLeg::consult);
    EXPECT_EQ(state().consultCall()->name(), u"Carol");
    // The current call is whichever leg is active, so it moves from Bob to Carol here and back
    // again with each switch.
    EXPECT_EQ(state().currentCall(), state().consultCall());
    facade().emitCall(carol, CallStateEnum::PROGRESS);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::consultRinging);
    carol->callId = "consult-call";
    carol->localTag = "our-tag";
    carol->remoteTag = "carol-tag";
    facade().emitCall(carol, CallStateEnum::CONFIRMED);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::consultConnected);
    EXPECT_EQ(state().primaryCall()->phase(), VoiceCallPhase::held);

    service->switchTransferLeg(VoiceTransferLeg::primary);
    // The leg in use is held first and the other then resumed, so Carol's re-INVITE has to be
    // answered before Bob's is sent. Switching back reverses the order.
    answerReoffer(carol);
    answerReoffer(bob);
    EXPECT_EQ(state().activeTransferLeg(), VoiceTransferLeg::primary);
    EXPECT_EQ(state().currentCall()->id(), u"in-1");
    EXPECT_EQ(state().consultCall()->phase(), VoiceCallPhase::held);
    service->switchTransferLeg(VoiceTransferLeg::consult);
    answerReoffer(bob);
    answerReoffer(carol);
    EXPECT_EQ(state().activeTransferLeg(), VoiceTransferLeg::consult);

    auto completion = started(service->completeAttendedTransfer());
    ASSERT_EQ(bob->refers.size(), 1u);
    EXPECT_EQ(bob->refers[0].target, "103@acme.example");
    ASSERT_TRUE(bob->refers[0].replaces);
    // The REFER goes to Bob but describes the consultation: its call id, our local tag as from_tag
    // and Carol's remote tag as to_tag.
    EXPECT_EQ(bob->refers[0].replaces->call_id, "consult-call");
    EXPECT_EQ(bob->refers[0].replaces->from_tag, "our-tag");
    EXPECT_EQ(bob->refers[0].replaces->to_tag, "carol-tag");
    bob->refers[0].events.accepted("SIP/2.0 200 OK");
    ASSERT_TRUE(completion->done);
    EXPECT_TRUE(*completion->value);
    EXPECT_EQ(bob->hangups.size(), 1u);
    EXPECT_EQ(carol->hangups.size(), 1u);
    // Unlike after a blind transfer, the state is already clear before either leg reports its end.
    EXPECT_FALSE(state().currentCall());
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
    facade().emitCall(carol, ending(CallStateEnum::ENDED, Originator::local, {}, "Terminated"));
    facade().emitCall(bob, ending(CallStateEnum::ENDED, Originator::local, {}, "Terminated"));
    // Two legs ended but one call is reported, the caller's; the consultation leaves no record of
    // its own.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].id(), u"in-1");
}

TEST_F(VoiceTransfersTest, ARejectedWarmTransferEndsTheConsultationAndResumesTheCaller) {
    auto carol = consultCarol();
    auto completion = started(service->completeAttendedTransfer());
    // The REFER itself fails here, so the service has to undo the consultation: it hangs up on
    // Carol and sends Bob a resume, which the next line answers before the result is read.
    bob->refers[0].events.failed("SIP/2.0 603 Declined");
    answerReoffer(bob);
    ASSERT_TRUE(completion->done);
    EXPECT_FALSE(*completion->value);
    EXPECT_EQ(carol->hangups.size(), 1u);
    EXPECT_FALSE(bob->reoffers.back().hold);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::failed);
    EXPECT_EQ(state().transferError(), u"The destination did not accept the transfer.");
    EXPECT_EQ(state().currentCall()->id(), u"in-1");
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
    EXPECT_FALSE(state().consultCall());
}

TEST_F(VoiceTransfersTest, CancellingWhileTheConsultationRingsResumesTheCallerWithoutText) {
    auto placed = started(service->startConsultTransfer(u"103"_qs, std::nullopt));
    answerReoffer(bob);
    auto carol = facade().lastCall;
    facade().emitCall(carol, CallStateEnum::PROGRESS);
    // Cancelling hangs up the ringing leg and queues Bob's resume, which is the re-INVITE answered
    // next.
    service->cancelConsultTransfer();
    answerReoffer(bob);
    EXPECT_EQ(carol->hangups.size(), 1u);
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
    EXPECT_FALSE(state().transferError());
    EXPECT_FALSE(state().consultCall());
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
    // The end of the leg we hung up arrives late and must not turn the finished cancel into a
    // failed transfer.
    facade().emitCall(carol, ending(CallStateEnum::ENDED, Originator::local, {}, "Canceled"));
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
}

TEST_F(VoiceTransfersTest, ACancelBeforeTheConsultationIsPlacedDropsTheLateHoldResult) {
    auto placed = started(service->startConsultTransfer(u"103"_qs, std::nullopt));
    // Sends the hold without answering it, so that the cancel falls between the hold and the
    // placing of the consultation.
    run();
    service->cancelConsultTransfer();
    answerReoffer(bob);  // the hold of the start
    answerReoffer(bob);  // the resume of the cancel
    ASSERT_TRUE(placed->done);
    // The hold was confirmed, yet the start has to notice that it was cancelled meanwhile;
    // otherwise it would dial 103 after the user gave up.
    EXPECT_FALSE(*placed->value);
    EXPECT_TRUE(facades.records().back()->calls.empty());
    EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
}

TEST_F(VoiceTransfersTest, TheConsultPartyHangingUpResumesTheCallerWithTextOnlyForAFailure) {
    const std::vector<std::pair<const char*, ortane::CallState>> ends = {
        {"BYE", ending(CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE")},
        {"connection lost",
         ending(CallStateEnum::FAILED, Originator::system, std::nullopt, "Connection Error")},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        // Each row starts a new consultation on the same caller, so the second also shows that the
        // first left nothing behind that blocks a transfer.
        auto carol = consultCarol();
        // The expected text comes from the same classification of the ending, so the test checks
        // that a failure is passed on and does not fix its wording.
        const auto termination = SipCallTermination::from(end, false, true, false);
        facade().emitCall(carol, end);
        answerReoffer(bob);
        EXPECT_FALSE(state().consultCall());
        EXPECT_EQ(state().currentCall()->id(), u"in-1");
        EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
        if (termination.isFailure()) {
            EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::failed);
            EXPECT_EQ(state().transferError(), termination.description());
        } else {
            EXPECT_EQ(state().transferPhase(), VoiceTransferPhase::idle);
            EXPECT_FALSE(state().transferError());
        }
    }
}

TEST_F(VoiceTransfersTest, AWarmTransferNeedsAConnectedCallerAndOneConsultation) {
    // Bob is connected but there is no consultation yet, so there is nothing to complete.
    EXPECT_FALSE(await(service->completeAttendedTransfer()));
    EXPECT_EQ(state().transferError(),
              u"Both calls must be connected before completing a warm transfer.");
    EXPECT_FALSE(await(service->startConsultTransfer(u" "_qs, std::nullopt)));
    EXPECT_EQ(state().transferError(), u"Enter a consult extension or phone number.");

    // The fake now refuses to send the hold. Both texts appear: the transfer error says that no
    // consultation was placed, the general error that the hold failed.
    bob->reofferAnswer = false;
    EXPECT_FALSE(await(service->startConsultTransfer(u"103"_qs, std::nullopt)));
    EXPECT_EQ(state().transferError(), u"Hold was not confirmed; the consult call was not placed.");
    EXPECT_EQ(state().error(), u"Hold was not confirmed. Please try again.");
    EXPECT_TRUE(facades.records().back()->calls.empty());
}

}  // namespace
}  // namespace nembra::testing
