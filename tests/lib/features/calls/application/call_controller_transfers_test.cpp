/*
 * Drives the call controller through blind transfers, warm transfers, leg switching and the step
 * into three-way calling, against a recording voice service and a fake three-way control. A test
 * puts a call in place, calls the controller, reads what reached voice.requests, and then plays
 * the service's part: publish delivers a new voice state and voice.finish settles a named request.
 * The order of those two matters, because an error text published before the failed finish is
 * shown in place of the controller's default. A refused action shows as a request that is absent,
 * in some tests together with a log line naming the unmet condition.
 */
#include "call_controller_fixture.h"

namespace nembra::testing {
namespace {

using Phase = VoiceCallPhase;
using Direction = VoiceCallDirection;
using Transfer = VoiceTransferPhase;

// Names that voice.finish takes to settle a pending request. The entries in voice.requests also
// carry the argument, as in blindTransfer 300.
const QString kBlind = QStringLiteral("blindTransfer");
const QString kConsult = QStringLiteral("startConsultTransfer");
const QString kComplete = QStringLiteral("completeAttendedTransfer");

class CallTransferTest : public CallControllerTest {
protected:
    // A warm transfer as the voice service publishes it: the caller held, the consultation leg
    // the current call.
    void consulting(Transfer phase, VoiceState::Changes more = {}) {
        const VoiceCall primary = voiceCall(QStringLiteral("c1"), Direction::incoming, Phase::held);
        // The consultation leg follows the transfer phase: consultConnected makes it active, and
        // any other phase, such as consultRinging, leaves it ringing.
        const VoiceCall consult =
            voiceCall(QStringLiteral("c2"), Direction::outgoing,
                      phase == Transfer::consultConnected ? Phase::active : Phase::ringing,
                      QStringLiteral("300"), QStringLiteral("Carol"));
        // These four fields overwrite whatever the test put in more; other changes, such as
        // holdPending, pass through untouched.
        more.primaryCall = primary;
        more.consultCall = consult;
        more.transferPhase = phase;
        more.activeTransferLeg = VoiceTransferLeg::consult;
        publish(consult, more);
    }
};

TEST_F(CallTransferTest, ThePickerOpensOnAnActiveCallAndNotOnADialingOne) {
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QString());
    // The outbound call has not been answered yet, so this toggle must be ignored rather than
    // remembered for later.
    controller().toggleTransferPicker();
    EXPECT_FALSE(controller().isTransferOpen());
    publish(activeCall(QStringLiteral("c1")));
    controller().toggleTransferPicker();
    EXPECT_TRUE(controller().isTransferOpen());
    controller().selectTransferMode(CallTransferMode::blind);
    EXPECT_EQ(controller().transferMode(), CallTransferMode::blind);
    // Returning to the mode list drops the chosen mode but leaves the picker open, which is why
    // the next toggle closes it.
    controller().showTransferModes();
    EXPECT_FALSE(controller().transferMode());
    controller().toggleTransferPicker();
    EXPECT_FALSE(controller().isTransferOpen());
}

TEST_F(CallTransferTest, BlindTransferShowsProgressAtOnceAndClosesThePickerOnSuccess) {
    inCall();
    controller().toggleTransferPicker();
    // The spaces around the number are trimmed before the request is made, and the name is kept
    // for the progress text.
    controller().blindTransferTo(QStringLiteral(" 300 "), QStringLiteral("Carol"));
    EXPECT_EQ(voice.requests.last(), QStringLiteral("blindTransfer 300"));
    // Nothing has been published or finished yet, so the controller sets this phase itself when it
    // sends the request.
    EXPECT_EQ(controller().transferPhase(), Transfer::completing);
    EXPECT_EQ(controller().transferringTo(), QStringLiteral("Carol"));
    EXPECT_FALSE(controller().canTransfer());
    // Success closes the picker; the session is checked for removal after the voice service
    // reports the call gone.
    voice.finish(kBlind, true);
    EXPECT_FALSE(controller().isTransferOpen());
    callGone();
    EXPECT_FALSE(controller().session());
}

// One failure case: serviceText is what the voice service publishes before the request fails, or
// nullopt when it publishes nothing, and shown is the error the user should then read.
struct BlindFailureRow {
    const char* name;
    std::optional<QString> serviceText;
    const char* shown;
};

class CallBlindFailure : public CallTransferTest,
                         public ::testing::WithParamInterface<BlindFailureRow> {};

TEST_P(CallBlindFailure, ShowsTheVoiceTextOverTheDefault) {
    inCall();
    controller().blindTransferTo(QStringLiteral("300"), QString());
    // With an empty name the number stands in as the label of the destination.
    EXPECT_EQ(controller().transferringTo(), QStringLiteral("300"));
    // The service's text has to arrive before the request finishes, so that the failure handler
    // finds it and does not put the default over it.
    if (GetParam().serviceText) {
        publish(activeCall(QStringLiteral("c1")),
                {.transferPhase = Transfer::failed, .transferError = GetParam().serviceText});
    }
    voice.finish(kBlind, false);
    EXPECT_EQ(controller().transferPhase(), Transfer::failed);
    EXPECT_EQ(controller().transferError(), QString::fromUtf8(GetParam().shown));
    // A failed blind transfer drops the destination label but keeps the call, so the user can
    // still talk to the caller or try again.
    EXPECT_FALSE(controller().transferringTo());
    EXPECT_TRUE(controller().session());
}

// The last argument builds the test name suffix from the row's name. GoogleTest needs these to be
// unique and made of letters, digits and underscores, so a new row's name must not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallBlindFailure,
    ::testing::Values(BlindFailureRow{"serviceText", QStringLiteral("Enter an extension."),
                                      "Enter an extension."},
                      BlindFailureRow{"noText", std::nullopt, "Blind transfer failed."}),
    [](const auto& info) { return std::string(info.param.name); });

// Three refusals in a row: a target that is blank after trimming, a hold still pending, and a
// consultation already connected.
TEST_F(CallTransferTest, BlindTransferNeedsATargetAFreeCallAndNoWarmTransfer) {
    inCall();
    controller().blindTransferTo(QStringLiteral("   "), QString());
    publish(activeCall(QStringLiteral("c1")), {.holdPending = true});
    controller().blindTransferTo(QStringLiteral("300"), QString());
    // The hold is settled again so that the next refusal comes from the warm transfer and not from
    // the pending hold.
    publish(activeCall(QStringLiteral("c1")), {.holdPending = false});
    consulting(Transfer::consultConnected);
    controller().blindTransferTo(QStringLiteral("300"), QString());
    EXPECT_EQ(voice.count(QStringLiteral("blindTransfer 300")), 0);
    EXPECT_TRUE(logged(QStringLiteral("blindTransferTo ignored: needs canControlCall")));
}

// A call that is not connected yet, by phase and direction, from which a warm transfer must not
// start.
struct WarmRefusalRow {
    const char* name;
    Phase phase;
    Direction direction;
};

class CallWarmRefusal : public CallTransferTest,
                        public ::testing::WithParamInterface<WarmRefusalRow> {};

TEST_P(CallWarmRefusal, NeedsAConnectedCaller) {
    // The result is dropped on purpose: the call makes sure the controller exists before the state
    // is published.
    controller();
    publish(voiceCall(QStringLiteral("c1"), GetParam().direction, GetParam().phase));
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    // The refusal is made locally. The phase turns to failed and a message is set although no
    // consultation request reaches the voice service.
    EXPECT_EQ(controller().transferPhase(), Transfer::failed);
    EXPECT_EQ(controller().transferError(),
              QStringLiteral("The caller must be connected before starting a warm transfer."));
    EXPECT_EQ(voice.count(QStringLiteral("startConsultTransfer 300")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CallWarmRefusal,
    ::testing::Values(WarmRefusalRow{"dialing", Phase::ringing, Direction::outgoing},
                      WarmRefusalRow{"incoming", Phase::incoming, Direction::incoming}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallTransferTest, WarmTransferHoldsTheCallerAndFollowsTheVoiceService) {
    inCall();
    controller().startWarmTransfer(QStringLiteral(" 300 "), QStringLiteral("Carol"));
    // These values come from the controller alone, before the voice service publishes anything.
    // The mode becomes warm even though the picker was never opened.
    EXPECT_EQ(controller().transferPhase(), Transfer::holdingPrimary);
    EXPECT_EQ(controller().activeTransferLeg(), VoiceTransferLeg::primary);
    EXPECT_EQ(controller().transferMode(), CallTransferMode::warm);
    // The original caller, 201, is kept as the primary session so that it is still known when the
    // consultation leg becomes the current call.
    EXPECT_EQ(controller().primaryTransferSession()->number(), QStringLiteral("201"));
    EXPECT_TRUE(controller().isWarmTransferActive());
    consulting(Transfer::consultRinging);
    // The current call is now the ringing consultation leg, yet the shown phase must stay active
    // and not fall back to a dialing view.
    EXPECT_EQ(shownPhase(), CallPhase::active);
    EXPECT_EQ(controller().consultTransferSession()->name(), QStringLiteral("Carol"));
    // Not before the destination answered, and not while a hold is pending.
    controller().completeWarmTransfer();
    consulting(Transfer::consultConnected, {.holdPending = true});
    controller().completeWarmTransfer();
    // One check covers both refused attempts, the one while ringing and the one during the pending
    // hold.
    EXPECT_EQ(voice.count(kComplete), 0);
    consulting(Transfer::consultConnected, {.holdPending = false});
    // The consultation leg is the active one, so switching asks for the primary leg.
    controller().switchTransferLeg();
    EXPECT_EQ(voice.requests.last(), QStringLiteral("switchTransferLeg primary"));
    controller().completeWarmTransfer();
    EXPECT_EQ(controller().transferPhase(), Transfer::completing);
    EXPECT_EQ(controller().transferringTo(), QStringLiteral("Carol"));
    // No error text was published, so the default warm transfer message appears.
    voice.finish(kComplete, false);
    EXPECT_EQ(controller().transferPhase(), Transfer::failed);
    EXPECT_EQ(controller().transferError(), QStringLiteral("Warm transfer failed."));
}

TEST_F(CallTransferTest, ACancelWhileTheDestinationRingsDropsTheLateResult) {
    inCall();
    controller().toggleTransferPicker();
    // Set before the transfer starts so that the test can tell whether cancelling keeps the
    // target.
    controller().setTransferTarget(QStringLiteral("300"));
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    consulting(Transfer::consultRinging);
    controller().cancelWarmTransfer();
    EXPECT_EQ(voice.requests.last(), QStringLiteral("cancelConsultTransfer"));
    // Cancelling leads back to the mode list: the picker stays open and the number is kept, but
    // the mode is cleared.
    EXPECT_TRUE(controller().isTransferOpen());
    EXPECT_EQ(controller().transferTarget(), QStringLiteral("300"));
    EXPECT_FALSE(controller().transferMode());
    // The voice service confirms the cancel by going idle and removing the consultation call,
    // while the start request is still unsettled.
    publish(activeCall(QStringLiteral("c1")),
            {.transferPhase = Transfer::idle, .clearConsultCall = true});
    // The cancelled start now reports failure. It must be ignored, or the user would see a failed
    // transfer after backing out of it.
    voice.finish(kConsult, false);
    EXPECT_EQ(controller().transferPhase(), Transfer::idle);
    EXPECT_FALSE(controller().transferError());
    EXPECT_TRUE(controller().isTransferOpen());
}

TEST_F(CallTransferTest, AConsultationThatIsNotPlacedFailsWithTheVoiceTextOrTheDefault) {
    inCall();
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    voice.finish(kConsult, false);
    EXPECT_EQ(controller().transferError(),
              QStringLiteral("The consult call could not be started."));
    EXPECT_FALSE(controller().transferringTo());
    // Cancelling and publishing idle clear the first failure, so the second attempt starts fresh
    // and its error cannot be left over from the first.
    controller().cancelWarmTransfer();
    publish(activeCall(QStringLiteral("c1")), {.transferPhase = Transfer::idle});
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    // This time the service gives a reason before the request fails, and that reason wins over the
    // default.
    publish(activeCall(QStringLiteral("c1")),
            {.transferPhase = Transfer::failed,
             .transferError = QStringLiteral("A consult call is already active.")});
    voice.finish(kConsult, false);
    EXPECT_EQ(controller().transferError(), QStringLiteral("A consult call is already active."));
}

TEST_F(CallTransferTest, SwitchingLegsTwiceWaitsForTheFirstHold) {
    inCall();
    consulting(Transfer::consultConnected);
    // Answers a switch request by publishing a pending hold with the consultation leg still
    // active. Without the wait, the second call would ask for the primary leg again and the count
    // below would be 2.
    voice.onRequest = [this](const QString& request) {
        if (request.startsWith(QStringLiteral("switchTransferLeg"))) {
            consulting(Transfer::consultConnected, {.holdPending = true});
        }
    };
    controller().switchTransferLeg();
    controller().switchTransferLeg();
    EXPECT_EQ(voice.count(QStringLiteral("switchTransferLeg primary")), 1);
    EXPECT_TRUE(logged(QStringLiteral("switchTransferLeg ignored: needs canSwitchTransferLeg")));
}

TEST_F(CallTransferTest, AConferenceKeepsThePickerShutAndTransfersOff) {
    inCall();
    // A connected conference blocks the picker as well as direct calls to both kinds of transfer,
    // so hiding the picker alone is not enough.
    threeWay.change({.phase = ThreeWayPhase::connected});
    controller().toggleTransferPicker();
    EXPECT_FALSE(controller().isTransferOpen());
    controller().blindTransferTo(QStringLiteral("300"), QString());
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    EXPECT_EQ(voice.count(QStringLiteral("blindTransfer 300")), 0);
    EXPECT_EQ(voice.count(QStringLiteral("startConsultTransfer 300")), 0);
}

TEST_F(CallTransferTest, AddCallBeginsThreeWayCallingOnlyWhenItCan) {
    inCall();
    controller().toggleTransferPicker();
    controller().startWarmTransfer(QStringLiteral("300"), QString());
    // The three-way controller refuses to begin while a transfer runs.
    controller().addCall();
    EXPECT_EQ(threeWay.begins, 0);
    EXPECT_TRUE(logged(QStringLiteral("addCall ignored: needs canAddCall")));
    controller().cancelWarmTransfer();
    // Beginning depends on canBegin from the three-way control, so ending the transfer does not by
    // itself enable addCall here.
    threeWay.change({.canBegin = true});
    controller().addCall();
    EXPECT_EQ(threeWay.begins, 1);
    // Starting three-way calling also closes the transfer picker that was open since the start of
    // the test.
    EXPECT_FALSE(controller().isTransferOpen());
}

TEST_F(CallTransferTest, TheSetUpRetryRunsOnlyWhileItIsOffered) {
    inCall();
    controller().retryConferenceSetup();
    EXPECT_EQ(threeWay.retries, 0);
    EXPECT_TRUE(
        logged(QStringLiteral("retryConferenceSetup ignored: needs canRetryConferenceSetup")));
    // A failed set-up with a request already running is not offered for retry, which prevents a
    // second request on top of the first.
    threeWay.change({.readiness = ThreeWayReadiness::failed, .working = true});
    controller().retryConferenceSetup();
    EXPECT_EQ(threeWay.retries, 0);
    // The change sets the fields anew, so leaving out working puts it back to false and the retry
    // is offered.
    threeWay.change({.readiness = ThreeWayReadiness::failed});
    controller().retryConferenceSetup();
    EXPECT_EQ(threeWay.retries, 1);
}

TEST_F(CallTransferTest, AnEndedCallClearsTheTransferState) {
    inCall();
    controller().toggleTransferPicker();
    controller().setTransferTarget(QStringLiteral("300"));
    consulting(Transfer::consultConnected);
    // Losing the call in the middle of a consultation must reset the picker, phase, consultation
    // session, target and mode together, or the next call would open with leftovers from this one.
    callGone();
    EXPECT_FALSE(controller().isTransferOpen());
    EXPECT_EQ(controller().transferPhase(), Transfer::idle);
    EXPECT_FALSE(controller().consultTransferSession());
    EXPECT_TRUE(controller().transferTarget().isEmpty());
    EXPECT_FALSE(controller().transferMode());
}

}  // namespace
}  // namespace nembra::testing
