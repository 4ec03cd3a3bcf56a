/*
 * Checks how the controller turns the state of the voice service, the three-way control and the
 * caller lookup into what views read: the session with its phase, name and clock, the error
 * banner, and the gates for calling, holding, transferring and conferencing. Some tests set the
 * state before the controller exists, others publish it afterwards, so both the first reading and
 * later changes are covered. In the tables the inputs of a row come first and the expected values
 * after them.
 */
#include "call_controller_fixture.h"

namespace nembra::testing {
namespace {

using Phase = VoiceCallPhase;
using Direction = VoiceCallDirection;

// One voice call together with the transfer and conference state around it, and the phase that the
// session must show for it.
struct PhaseRow {
    const char* name;
    Phase phase;
    Direction direction;
    // Bridging: a consultation call being placed, or a three-way flow.
    VoiceTransferPhase transfer;
    ThreeWayPhase conference;
    CallPhase shown;
};

class CallPhaseMap : public CallControllerTest, public ::testing::WithParamInterface<PhaseRow> {};

TEST_P(CallPhaseMap, ShowsTheCurrentCallInThePhaseOfTheMap) {
    const PhaseRow& row = GetParam();
    // Written straight into the fake without a notification. This is enough because the controller
    // is not built until `shownPhase` and then reads it as starting state.
    threeWay.fields.phase = row.conference;
    publish(voiceCall(QStringLiteral("c1"), row.direction, row.phase),
            {.transferPhase = row.transfer});
    EXPECT_EQ(shownPhase(), row.shown);
}

constexpr auto kIdle = VoiceTransferPhase::idle;
constexpr auto kDialingConsult = VoiceTransferPhase::dialingConsult;
constexpr auto kNoFlow = ThreeWayPhase::idle;

// Direction decides how a call that is not yet connected is shown: `ringing` is incoming for a
// call that comes in and dialing for one that goes out. Bridging overrides this, so outgoing
// `ringing` with `consultRinging` is shown as active, and so is incoming `ringing` during a
// conference consultation. The voice phase `incoming` is the exception, as the last row shows: it
// stays incoming even while a consultation is being dialed.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallPhaseMap,
    ::testing::Values(
        PhaseRow{"incoming", Phase::incoming, Direction::incoming, kIdle, kNoFlow,
                 CallPhase::incoming},
        PhaseRow{"incomingAfterProvisional", Phase::ringing, Direction::incoming, kIdle, kNoFlow,
                 CallPhase::incoming},
        PhaseRow{"outgoingConnecting", Phase::connecting, Direction::outgoing, kIdle, kNoFlow,
                 CallPhase::dialing},
        PhaseRow{"outgoingRinging", Phase::ringing, Direction::outgoing, kIdle, kNoFlow,
                 CallPhase::dialing},
        PhaseRow{"active", Phase::active, Direction::outgoing, kIdle, kNoFlow, CallPhase::active},
        PhaseRow{"held", Phase::held, Direction::incoming, kIdle, kNoFlow, CallPhase::active},
        PhaseRow{"consultConnecting", Phase::connecting, Direction::outgoing, kDialingConsult,
                 kNoFlow, CallPhase::active},
        PhaseRow{"consultRinging", Phase::ringing, Direction::outgoing,
                 VoiceTransferPhase::consultRinging, kNoFlow, CallPhase::active},
        PhaseRow{"conferenceDialing", Phase::ringing, Direction::outgoing, kIdle,
                 ThreeWayPhase::dialing, CallPhase::active},
        PhaseRow{"conferenceHeld", Phase::held, Direction::outgoing, kIdle,
                 ThreeWayPhase::selecting, CallPhase::active},
        PhaseRow{"ringingInWhileBridging", Phase::ringing, Direction::incoming, kIdle,
                 ThreeWayPhase::consulting, CallPhase::active},
        PhaseRow{"incomingWhileBridging", Phase::incoming, Direction::incoming, kDialingConsult,
                 kNoFlow, CallPhase::incoming}),
    [](const auto& info) { return std::string(info.param.name); });

// The call is published before the controller exists, so no change will announce it. The
// constructor has to handle the state it finds, and must initialize the notification service
// before showing the alert.
TEST_F(CallControllerTest, ACallThatExistsAtConstructionIsShownAlertedAndRung) {
    publish(ringingIn(QStringLiteral("c1"), QStringLiteral("555"), QStringLiteral("Bob")));
    EXPECT_EQ(shownPhase(), CallPhase::incoming);
    EXPECT_EQ(notifications->requests,
              QStringList({QStringLiteral("initialize"), QStringLiteral("show c1 Bob 555")}));
    EXPECT_EQ(feedback->count(QStringLiteral("startRingtone")), 1);
}

// The service reports c1 twice, first as `incoming` and then as `ringing`, both of which count as
// ringing in. The second report must not raise a second alert, while a new id must, even though c1
// was never reported gone.
TEST_F(CallControllerTest, TheIncomingAlertIsShownOncePerCallId) {
    controller();
    publish(ringingIn(QStringLiteral("c1")));
    publish(voiceCall(QStringLiteral("c1"), Direction::incoming, Phase::ringing));
    EXPECT_EQ(notifications->startingWith(QStringLiteral("show")).size(), 1);
    publish(ringingIn(QStringLiteral("c2"), QStringLiteral("777"), QStringLiteral("Eve")));
    EXPECT_EQ(notifications->startingWith(QStringLiteral("show")),
              QStringList({QStringLiteral("show c1 Ada 201"), QStringLiteral("show c2 Eve 777")}));
}

// The start time lies 65 s in the past, so the label begins at 1:05 and not at zero. One second
// later it reads 1:06, and that tick sends exactly one change signal, which is what keeps the
// views up to date.
TEST_F(CallControllerTest, AnsweredCallStopsTheAlertAndStartsTheClock) {
    controller();
    publish(ringingIn(QStringLiteral("c1")));
    publish(voiceCall(QStringLiteral("c1"), Direction::incoming, Phase::active, "201", "Ada",
                      time.now().addSecs(-65)));
    EXPECT_EQ(notifications->count(QStringLiteral("dismiss")), 1);
    EXPECT_EQ(feedback->count(QStringLiteral("stopRingtone")), 1);
    EXPECT_EQ(controller().elapsedLabel(), QStringLiteral("1:05"));
    const int before = changes;
    time.advance(1s);
    EXPECT_EQ(controller().elapsedLabel(), QStringLiteral("1:06"));
    EXPECT_EQ(changes, before + 1);
}

// Without a start time the controller counts from the moment it received the state. After 3 s the
// label reads 0:03; publishing the same call again sets the starting point anew and the label
// returns to 0:00.
TEST_F(CallControllerTest, ACallWithoutStartTimeCountsFromTheLatestState) {
    inCall();
    time.advance(3s);
    EXPECT_EQ(controller().elapsedLabel(), QStringLiteral("0:03"));
    publish(activeCall(QStringLiteral("c1")));
    EXPECT_EQ(controller().elapsedLabel(), QStringLiteral("0:00"));
}

// A caller who gives up before the answer leaves no hang-up tone, only the text. It is still there
// at 4,999 ms and gone at 5,000 ms.
TEST_F(CallControllerTest, AGoneCallDropsTheSessionStopsTheAlertAndShowsTheErrorFor5s) {
    controller();
    publish(ringingIn(QStringLiteral("c1")));
    // Opened so that the test can see the keypad close together with the session.
    controller().toggleKeypad();
    callGone(QStringLiteral("The caller hung up."));
    EXPECT_FALSE(controller().session());
    EXPECT_FALSE(controller().isKeypadOpen());
    EXPECT_EQ(notifications->count(QStringLiteral("dismiss")), 1);
    EXPECT_EQ(feedback->count(QStringLiteral("hangupTone")), 0);
    EXPECT_EQ(controller().error(), QStringLiteral("The caller hung up."));
    time.advance(4999ms);
    EXPECT_TRUE(controller().error());
    time.advance(1ms);
    EXPECT_FALSE(controller().error());
}

// The first text appears at 0 s and would end at 5 s. The second replaces it at 3 s and starts a
// new 5 s period, so it is still shown at 6 s and gone at 8 s.
TEST_F(CallControllerTest, TheBannerMirrorsTheCallsErrorAndANewTextRestartsIt) {
    inCall();
    publish(activeCall(QStringLiteral("c1")), {.error = QStringLiteral("Hold was not confirmed.")});
    time.advance(3s);
    publish(activeCall(QStringLiteral("c1")), {.error = QStringLiteral("DTMF failed.")});
    time.advance(3s);
    EXPECT_EQ(controller().error(), QStringLiteral("DTMF failed."));
    time.advance(2s);
    EXPECT_FALSE(controller().error());
    // The same text, still in the state, comes back with the next state.
    publish(activeCall(QStringLiteral("c1")));
    EXPECT_EQ(controller().error(), QStringLiteral("DTMF failed."));
    // Clearing the error in the voice state takes the banner down at once, without waiting for its
    // 5 s to pass.
    publish(activeCall(QStringLiteral("c1")), {.clearError = true});
    EXPECT_FALSE(controller().error());
}

// The controller falls back to the error of the three-way control when it has no text of its own,
// but hides it while a conference is connected. In the last step both texts exist and the
// controller's own refusal wins.
TEST_F(CallControllerTest, TheThreeWayErrorShowsOnlyWhileNoConferenceRunsAndNoOwnTextIs) {
    threeWay.fields.error = QStringLiteral("The conference service could not complete this.");
    controller();
    EXPECT_EQ(controller().error(), threeWay.fields.error);
    threeWay.change({.phase = ThreeWayPhase::connected, .error = threeWay.fields.error});
    EXPECT_FALSE(controller().error());
    threeWay.change({.error = threeWay.fields.error});
    voice.change({.registration = VoiceRegistrationPhase::failed});
    controller().startOutbound(QString(), QStringLiteral("201"), QString());
    EXPECT_EQ(
        controller().error(),
        QStringLiteral("Softphone registration failed. Wait for registration before calling."));
}

struct IdentityRow {
    const char* name;
    // What the lookup knows about the number; empty when the caller is not found.
    std::optional<CallerIdentity> known;
    QString number;
    QString callName;
    QString shownName;
    QString source;
};

class CallIdentity : public CallControllerTest,
                     public ::testing::WithParamInterface<IdentityRow> {};

// The identity is learned before the controller is built. `inCall` then shows a call with the
// default number and name, and the row's call follows under the same id, so the session must take
// its identity from the latest state and not from the first sight of the id.
TEST_P(CallIdentity, TheSessionCarriesTheIdentityAndItsSource) {
    const IdentityRow& row = GetParam();
    if (row.known) {
        identities.learn(row.number, *row.known);
    }
    inCall();
    publish(activeCall(QStringLiteral("c1"), row.number, row.callName));
    const CallSession shown = *controller().session();
    EXPECT_EQ(shown.name(), row.shownName);
    EXPECT_EQ(shown.contactSource(), row.source);
    EXPECT_EQ(shown.number(), row.number);
}

// The rows run from the strongest source to the weakest. An identity that was found wins over the
// name sent with the call, so "ext 201" gives way to "Grace Hopper". Otherwise the call's name is
// used with its outer spaces removed, then the number, and with neither "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Rows, CallIdentity,
    ::testing::Values(IdentityRow{"companyDirectory",
                                  CallerIdentity{.name = QStringLiteral("Grace Hopper"),
                                                 .source = CallerIdentitySource::local},
                                  "201", "ext 201", "Grace Hopper", "Company directory"},
                      IdentityRow{"cloudContacts",
                                  CallerIdentity{.name = QStringLiteral("Alan Turing"),
                                                 .source = CallerIdentitySource::cloud},
                                  "+4420", "", "Alan Turing", "Cloud contacts"},
                      IdentityRow{"callName", std::nullopt, "301", " Bob ", "Bob",
                                  "Call information"},
                      IdentityRow{"number", std::nullopt, "301", "", "301", "Call information"},
                      IdentityRow{"unknown", std::nullopt, "", "", "Unknown", "Call information"}),
    [](const auto& info) { return std::string(info.param.name); });

// The initials are in capitals although the name is not, so "grace hopper" gives "GH". The context
// joins job title and company as "Admiral at Navy". The number is still looked up even though the
// identity is already known.
TEST_F(CallControllerTest, AFoundIdentityAddsInitialsContextAndEmail) {
    identities.learn(QStringLiteral("201"), {.name = QStringLiteral("grace hopper"),
                                             .source = CallerIdentitySource::cloud,
                                             .company = QStringLiteral("Navy"),
                                             .jobTitle = QStringLiteral("Admiral"),
                                             .email = QStringLiteral("grace@navy.example")});
    inCall();
    const CallSession shown = *controller().session();
    EXPECT_EQ(shown.initials(), QStringLiteral("GH"));
    EXPECT_EQ(shown.contactContext(), QStringLiteral("Admiral at Navy"));
    EXPECT_EQ(shown.contactEmail(), QStringLiteral("grace@navy.example"));
    EXPECT_TRUE(identities.resolved.contains(QStringLiteral("201")));
}

// Moving from call a to call b and back must not mix their digits. Call a gets "1", call b starts
// empty and gets "2#", and on the return to a its "1" is still there. With no call on show the
// list is empty.
TEST_F(CallControllerTest, DtmfDigitsAreKeptPerCallId) {
    inCall(QStringLiteral("a"));
    controller().pressDtmf(QStringLiteral("1"));
    publish(activeCall(QStringLiteral("b")));
    EXPECT_EQ(controller().dtmfDigits(), QString());
    controller().pressDtmf(QStringLiteral("2"));
    controller().pressDtmf(QStringLiteral("#"));
    EXPECT_EQ(controller().dtmfDigits(), QStringLiteral("2#"));
    publish(activeCall(QStringLiteral("a")));
    EXPECT_EQ(controller().dtmfDigits(), QStringLiteral("1"));
    callGone();
    EXPECT_EQ(controller().dtmfDigits(), QString());
}

// --- Gates

struct GateRow {
    const char* name;
    Phase phase;
    Direction direction;
    ThreeWayPhase conference;
    bool working;
    bool holdPending;
    VoiceTransferPhase transfer;
    // From here on the fields are expected values; those above are inputs.
    bool canControlCall;
    bool canHold;
    bool canTransfer;
    bool isWarmTransferActive;
    bool transferBusy;
};

class CallGates : public CallControllerTest, public ::testing::WithParamInterface<GateRow> {};

TEST_P(CallGates, FollowTheCallTheTransferAndTheConference) {
    const GateRow& row = GetParam();
    // Replaces the whole three-way state before the controller is built, so fields not named here
    // have their default values.
    threeWay.fields = {.phase = row.conference, .working = row.working};
    publish(voiceCall(QStringLiteral("c1"), row.direction, row.phase),
            {.transferPhase = row.transfer, .holdPending = row.holdPending});
    CallController& calls = controller();
    EXPECT_EQ(calls.canControlCall(), row.canControlCall);
    EXPECT_EQ(calls.canHold(), row.canHold);
    EXPECT_EQ(calls.canTransfer(), row.canTransfer);
    EXPECT_EQ(calls.isWarmTransferActive(), row.isWarmTransferActive);
    EXPECT_EQ(calls.transferBusy(), row.transferBusy);
    // Holds for each row, as a call is on show in all of them.
    EXPECT_FALSE(calls.canStartCall());
}

constexpr auto kOut = Direction::outgoing;
constexpr auto kIn = Direction::incoming;

// The gates do not move together. A transfer is open even while a call still rings, but closed in
// each conference row. A pending hold closes only the hold gate and marks the transfer busy. While
// a transfer completes, the call can still be controlled, though holding and a new transfer are
// closed. `consultConnected` counts as a warm transfer by itself, yet not when it belongs to a
// conference consultation, and a working conference closes everything.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallGates,
    ::testing::Values(GateRow{"incoming", Phase::incoming, kIn, kNoFlow, false, false, kIdle, false,
                              false, true, false, false},
                      GateRow{"dialing", Phase::ringing, kOut, kNoFlow, false, false, kIdle, false,
                              false, true, false, false},
                      GateRow{"active", Phase::active, kOut, kNoFlow, false, false, kIdle, true,
                              true, true, false, false},
                      GateRow{"held", Phase::held, kOut, kNoFlow, false, false, kIdle, true, true,
                              true, false, false},
                      GateRow{"holdPending", Phase::active, kOut, kNoFlow, false, true, kIdle, true,
                              false, true, false, true},
                      GateRow{"holdingPrimary", Phase::held, kOut, kNoFlow, false, false,
                              VoiceTransferPhase::holdingPrimary, true, false, true, true, true},
                      GateRow{"consultConnected", Phase::active, kOut, kNoFlow, false, false,
                              VoiceTransferPhase::consultConnected, true, true, true, true, false},
                      GateRow{"completing", Phase::active, kOut, kNoFlow, false, false,
                              VoiceTransferPhase::completing, true, false, false, false, true},
                      GateRow{"transferFailed", Phase::active, kOut, kNoFlow, false, false,
                              VoiceTransferPhase::failed, true, true, true, false, false},
                      GateRow{"conferenceSelecting", Phase::held, kOut, ThreeWayPhase::selecting,
                              false, false, kIdle, false, false, false, false, false},
                      GateRow{"conferenceConsulting", Phase::active, kOut,
                              ThreeWayPhase::consulting, false, false,
                              VoiceTransferPhase::consultConnected, true, false, false, false,
                              false},
                      GateRow{"conferenceConnected", Phase::active, kOut, ThreeWayPhase::connected,
                              false, false, kIdle, true, true, false, false, false},
                      GateRow{"conferenceWorking", Phase::active, kOut, ThreeWayPhase::connected,
                              true, false, kIdle, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartRow {
    const char* name;
    // Applied to the registered, connected state from the fixture. With no changes, as in the
    // first row, the gate is open.
    VoiceState::Changes changes;
    bool canStartCall;
};

class CallStartGate : public CallControllerTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(CallStartGate, OpensOnlyForARegisteredAwakeFreshConnection) {
    voice.change(GetParam().changes);
    EXPECT_EQ(controller().canStartCall(), GetParam().canStartCall);
}

// Each row after the first changes a single field, so each condition is shown to close the gate by
// itself while the others still hold.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallStartGate,
    ::testing::Values(
        StartRow{"registered", {}, true}, StartRow{"sleeping", {.sleeping = true}, false},
        StartRow{"stale", {.connectionStale = true}, false},
        StartRow{"offline", {.networkAvailable = false}, false},
        StartRow{"transportDown", {.transport = VoiceTransportPhase::disconnected}, false},
        StartRow{"unregistered", {.registration = VoiceRegistrationPhase::unregistered}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The request was accepted but no voice call has been published, and the connection is unchanged.
// The gate is closed by the controller's own dialing session alone, which prevents a second call
// in that gap.
TEST_F(CallControllerTest, ADialingSessionClosesTheStartGate) {
    voice.answers[QStringLiteral("makeCall")] = true;
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    EXPECT_EQ(shownPhase(), CallPhase::dialing);
    EXPECT_FALSE(controller().canStartCall());
}

// The held primary call and the active consultation are both present, with the consultation as the
// current call. From that open state the test closes the gate in two separate ways.
TEST_F(CallControllerTest, SwitchingLegsNeedsBothLegsConnectedAndNoHoldPending) {
    const VoiceCall primary = voiceCall(QStringLiteral("p"), kIn, Phase::held);
    const VoiceCall consult = activeCall(QStringLiteral("q"), QStringLiteral("300"));
    publish(consult, {.primaryCall = primary,
                      .consultCall = consult,
                      .transferPhase = VoiceTransferPhase::consultConnected,
                      .activeTransferLeg = VoiceTransferLeg::consult});
    EXPECT_TRUE(controller().canSwitchTransferLeg());
    EXPECT_EQ(controller().transferMode(), CallTransferMode::warm);
    publish(consult, {.holdPending = true});
    EXPECT_FALSE(controller().canSwitchTransferLeg());
    // The pending hold is taken back in the same change, so what closes the gate now is the
    // consultation that is still ringing.
    publish(consult, {.transferPhase = VoiceTransferPhase::consultRinging, .holdPending = false});
    EXPECT_FALSE(controller().canSwitchTransferLeg());
}

// Adding a call follows `canBegin`. A retry of the setup needs failed readiness and is refused
// while the three-way control is working or once a conference flow has begun; merging already
// counts as an active conference.
TEST_F(CallControllerTest, ConferenceGatesFollowTheThreeWayController) {
    inCall();
    EXPECT_FALSE(controller().canAddCall());
    threeWay.change({.canBegin = true});
    EXPECT_TRUE(controller().canAddCall());
    threeWay.change({.readiness = ThreeWayReadiness::failed});
    EXPECT_TRUE(controller().canRetryConferenceSetup());
    threeWay.change({.readiness = ThreeWayReadiness::failed, .working = true});
    EXPECT_FALSE(controller().canRetryConferenceSetup());
    threeWay.change({.phase = ThreeWayPhase::merging, .readiness = ThreeWayReadiness::failed});
    EXPECT_FALSE(controller().canRetryConferenceSetup());
    EXPECT_TRUE(controller().isConferenceActive());
}

// The name on show follows the hand-over. While it completes with no consultation call known, the
// general word "destination" is used. A consultation call then supplies "Carol".
TEST_F(CallControllerTest, TheHandOverShowsTheConsultationsNameElseThePreviousElseDestination) {
    inCall();
    publish(activeCall(QStringLiteral("c1")), {.transferPhase = VoiceTransferPhase::completing});
    EXPECT_EQ(controller().transferringTo(), QStringLiteral("destination"));
    const VoiceCall consult = activeCall(QStringLiteral("q"), QStringLiteral("300"), "Carol");
    publish(consult, {.consultCall = consult});
    EXPECT_EQ(controller().transferringTo(), QStringLiteral("Carol"));
    // Ending the transfer and removing the consultation in one change leaves no name behind, so
    // the label from the finished hand-over does not stay on show.
    publish(consult, {.transferPhase = VoiceTransferPhase::idle, .clearConsultCall = true});
    EXPECT_FALSE(controller().transferringTo());
}

// The flow is only being prepared here, which is already enough to close the picker.
TEST_F(CallControllerTest, AConferenceClosesTheTransferPicker) {
    inCall();
    controller().toggleTransferPicker();
    EXPECT_TRUE(controller().isTransferOpen());
    threeWay.change({.phase = ThreeWayPhase::preparing});
    EXPECT_FALSE(controller().isTransferOpen());
}

// Reads through the Qt property system, as QML does, and not through the C++ getters. Phases and
// directions arrive there as lower-case words. Without a session the property is an empty map, and
// `hasSession` is what tells QML so directly.
TEST_F(CallControllerTest, QmlPropertiesMirrorTheSession) {
    inCall();
    const QVariantMap shown = controller().property("session").toMap();
    EXPECT_EQ(shown.value(QStringLiteral("phase")).toString(), QStringLiteral("active"));
    EXPECT_EQ(shown.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(shown.value(QStringLiteral("direction")).toString(), QStringLiteral("outgoing"));
    EXPECT_TRUE(controller().property("canControlCall").toBool());
    EXPECT_EQ(controller().property("transferPhase").toString(), QStringLiteral("idle"));
    callGone();
    EXPECT_TRUE(controller().property("session").toMap().isEmpty());
    EXPECT_FALSE(controller().property("hasSession").toBool());
}

}  // namespace
}  // namespace nembra::testing
