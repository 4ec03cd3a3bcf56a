/*
 * Checks what the call controller does when somebody acts on a call: placing, answering, declining
 * and ending it, mute, hold, key tones, alert buttons and disposal. A test prepares the voice
 * fake, calls the controller and then compares the requests recorded by the fakes with the session
 * and error on show. A voice request ends at once if `answers` or `failures` has an entry for it,
 * and otherwise waits for `finish`, so state changes can be slipped in while it runs. Time moves
 * through `advance`, which lets the 15 s limit on placing a call be tested to the millisecond.
 */
#include "call_controller_fixture.h"

namespace nembra::testing {
namespace {

using Phase = VoiceCallPhase;
using Direction = VoiceCallDirection;

// Answers, failures and waiting requests are looked up by this bare name, while the recorded
// request also carries its arguments, as in "makeCall 201 Ada".
const QString kMakeCall = QStringLiteral("makeCall");
const QString kHangup = QStringLiteral("hangup");
const QString kHangupTone = QStringLiteral("hangupTone");

struct RefusalRow {
    const char* name;
    // Applied on top of the registered, connected state from the fixture, so the row's one change
    // is the reason for the refusal.
    VoiceState::Changes changes;
    const char* text;
};

class CallRefusal : public CallControllerTest, public ::testing::WithParamInterface<RefusalRow> {};

// A refused call leaves only an error text: no session appears and the voice service is not asked.
// The state is changed before the controller is built, so the refusal rests on the starting state.
TEST_P(CallRefusal, NamesTheConnectionInLowerCase) {
    voice.change(GetParam().changes);
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    EXPECT_EQ(controller().error(), QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(controller().session());
    EXPECT_TRUE(voice.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CallRefusal,
    ::testing::Values(RefusalRow{"suspended",
                                 {.sleeping = true},
                                 "Softphone suspended. Wait for registration before calling."},
                      RefusalRow{"offline",
                                 {.networkAvailable = false},
                                 "Softphone offline. Wait for registration before calling."},
                      RefusalRow{
                          "registrationFailed",
                          {.registration = VoiceRegistrationPhase::failed},
                          "Softphone registration failed. Wait for registration before calling."}),
    [](const auto& info) { return std::string(info.param.name); });

// The two cases are refused differently from a missing connection, as neither shows an error. A
// number of three spaces counts as blank. The second call is turned away because the first already
// has a session, even though its `makeCall` is still waiting for an answer.
TEST_F(CallControllerTest, StartOutboundIgnoresABlankNumberAndASecondCall) {
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("   "), QString());
    EXPECT_FALSE(controller().session());
    EXPECT_FALSE(controller().error());
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    controller().startOutbound(QStringLiteral("Bob"), QStringLiteral("202"), QStringLiteral("B"));
    EXPECT_EQ(voice.requests, QStringList({QStringLiteral("makeCall 201 Ada")}));
    EXPECT_EQ(controller().session()->number(), QStringLiteral("201"));
    EXPECT_TRUE(logged(QStringLiteral("startOutbound ignored: needs no call on show")));
}

TEST_F(CallControllerTest, StartOutboundShowsADialingSessionAndLooksTheNumberUp) {
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"),
                               true, true);
    // A copy, so the checks below read the session as it was right after dialing began, before any
    // voice call exists.
    const CallSession shown = *controller().session();
    EXPECT_EQ(shown.phase(), CallPhase::dialing);
    EXPECT_EQ(shown.direction(), CallDirection::outgoing);
    EXPECT_EQ(shown.name(), QStringLiteral("Ada"));
    EXPECT_FALSE(shown.isVideo());
    EXPECT_TRUE(identities.resolved.contains(QStringLiteral("201")));
    // No answer was prepared, so the request is still open. The session is therefore shown before
    // the service has accepted the call.
    EXPECT_TRUE(voice.waiting(kMakeCall));
    // The call appears, rings at the far end and is answered.
    publish(voiceCall(QStringLiteral("c1"), Direction::outgoing, Phase::ringing));
    // Ringing at the far end still counts as dialing; only the answered call turns the session
    // active.
    EXPECT_EQ(shownPhase(), CallPhase::dialing);
    voice.finish(kMakeCall, true);
    publish(activeCall(QStringLiteral("c1")));
    EXPECT_EQ(shownPhase(), CallPhase::active);
    // 20 s is past the 15 s limit for placing a call. A timer left running would send a hang-up
    // here.
    time.advance(20s);
    EXPECT_EQ(voice.count(kHangup), 0);
}

struct PlacingFailureRow {
    const char* name;
    // What the voice service publishes inside makeCall, if anything.
    std::optional<QString> published;
    // Each row sets either an answer or an exception text, not both. An answer of false means that
    // the service turned the call down.
    std::optional<bool> answer;
    std::optional<std::string> thrown;
    const char* shown;
};

class CallPlacingFailure : public CallControllerTest,
                           public ::testing::WithParamInterface<PlacingFailureRow> {};

// Covers the ways in which `makeCall` can fail. In each the session goes, one hang-up is sent and
// one tone is played, whether or not the service published an error of its own first.
TEST_P(CallPlacingFailure, EndsTheAttemptOnceWithOneToneAndShowsTheText) {
    const PlacingFailureRow& row = GetParam();
    // Publishes the error while `makeCall` is still being handled, so the controller gets a state
    // change in the middle of its own request. The failure must still be handled once, not once
    // for the state and again for the answer.
    voice.onRequest = [this, row](const QString& request) {
        if (request.startsWith(kMakeCall) && row.published) {
            voice.change({.error = row.published});
        }
    };
    // Tests whether an answer is given, not its value: false is an answer and must be stored.
    if (row.answer) {
        voice.answers[kMakeCall] = *row.answer;
    }
    if (row.thrown) {
        voice.failures[kMakeCall] = *row.thrown;
    }
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    EXPECT_FALSE(controller().session());
    EXPECT_EQ(voice.count(kHangup), 1);
    EXPECT_EQ(feedback->count(kHangupTone), 1);
    EXPECT_EQ(controller().error(), QString::fromUtf8(row.shown));
    // Running past the 15 s limit shows that the failed attempt also stopped its timer, which
    // would otherwise hang up a second time.
    time.advance(20s);
    EXPECT_EQ(voice.count(kHangup), 1);
}

// The three texts show the order of choice: the text published by the service is shown as it is, a
// plain refusal gets a general sentence, and an exception text is added to that sentence after a
// colon.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallPlacingFailure,
    ::testing::Values(PlacingFailureRow{"serviceText",
                                        QStringLiteral("The microphone could not be opened."),
                                        false, std::nullopt, "The microphone could not be opened."},
                      PlacingFailureRow{"noText", std::nullopt, false, std::nullopt,
                                        "The call could not be started."},
                      PlacingFailureRow{"thrown", std::nullopt, std::nullopt, "socket closed",
                                        "The call could not be started: socket closed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request succeeds but no call is ever published, so only the timer can end the attempt.
// Nothing happens at 14,999 ms; one more millisecond makes 15,000 and brings the hang-up. Unlike a
// failed request, this end plays no tone.
TEST_F(CallControllerTest, ACallThatNeverAppearsTimesOutAfter15sWithoutATone) {
    voice.answers[kMakeCall] = true;
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    time.advance(14999ms);
    EXPECT_EQ(voice.count(kHangup), 0);
    time.advance(1ms);
    EXPECT_EQ(voice.count(kHangup), 1);
    EXPECT_FALSE(controller().session());
    EXPECT_EQ(controller().error(),
              QStringLiteral("The call timed out before it could be established."));
    EXPECT_EQ(feedback->count(kHangupTone), 0);
}

// The first report of the call stops the timer, even though the call is only connecting. At 14 s
// plus 10 s the limit is long past, yet the session stays and no error is shown.
TEST_F(CallControllerTest, ACallReportedAt14sCancelsTheTimeOut) {
    voice.answers[kMakeCall] = true;
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    time.advance(14s);
    publish(voiceCall(QStringLiteral("c1"), Direction::outgoing, Phase::connecting));
    time.advance(10s);
    EXPECT_EQ(voice.count(kHangup), 0);
    EXPECT_EQ(shownPhase(), CallPhase::dialing);
    EXPECT_FALSE(controller().error());
}

struct EndRow {
    const char* name;
    Phase phase;
    Direction direction;
    // Hang-up tones expected after the call is ended.
    int tones;
};

class CallEnd : public CallControllerTest, public ::testing::WithParamInterface<EndRow> {};

// The session is dropped at once, without waiting for the service to report the call gone. The
// number of tones depends on phase and direction together, as the rows show.
TEST_P(CallEnd, HangsUpDropsTheSessionAndTonesUnlessItRangIn) {
    controller();
    publish(voiceCall(QStringLiteral("c1"), GetParam().direction, GetParam().phase));
    controller().endCall();
    EXPECT_EQ(voice.count(kHangup), 1);
    EXPECT_FALSE(controller().session());
    EXPECT_EQ(feedback->count(kHangupTone), GetParam().tones);
    // The call id stays until the service reports the call gone; then nothing more happens.
    controller().endCall();
    // A second request goes out although no session is on show, because it is the call id that
    // counts here.
    EXPECT_EQ(voice.count(kHangup), 2);
    callGone();
    EXPECT_FALSE(controller().session());
}

// The "dialing" row has the voice phase `ringing` with an outgoing direction, so the far end is
// ringing and a tone is due. A call that rings in is ended without one.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallEnd,
    ::testing::Values(EndRow{"ringingIn", Phase::incoming, Direction::incoming, 0},
                      EndRow{"dialing", Phase::ringing, Direction::outgoing, 1},
                      EndRow{"active", Phase::active, Direction::outgoing, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With a conference running, ending goes to the three-way control alone. The session stays because
// the voice service still reports the call.
TEST_F(CallControllerTest, EndCallDuringAConferenceOnlyEndsTheConference) {
    inCall();
    threeWay.change({.phase = ThreeWayPhase::connected});
    controller().endCall();
    EXPECT_EQ(threeWay.endAlls, 1);
    EXPECT_EQ(voice.count(kHangup), 0);
    EXPECT_TRUE(controller().session());
}

// The service reports the call gone from inside the hang-up request, so the controller is
// re-entered while it is ending the call. There must still be one hang-up and one tone.
TEST_F(CallControllerTest, AHangUpThatPublishesInsideEndsTheAttemptOnce) {
    voice.onRequest = [this](const QString& request) {
        if (request == kHangup) {
            callGone(QStringLiteral("The call could not be ended: gone"));
        }
    };
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    controller().endCall();
    EXPECT_EQ(voice.count(kHangup), 1);
    EXPECT_EQ(feedback->count(kHangupTone), 1);
    // The open `makeCall` now fails for an attempt that is already over. This late end must not be
    // handled as a new failure, which would hang up again.
    voice.finish(kMakeCall, false);
    EXPECT_EQ(voice.count(kHangup), 1);
}

// First an active call is on show, so both answering and starting another call are ignored. Then
// an incoming call takes its place and can be answered. The alert is dismissed by the answer
// itself, as the service has not yet reported the call active.
TEST_F(CallControllerTest, AnswerOnlyTakesAnIncomingSession) {
    inCall();
    controller().answer();
    controller().startOutbound(QString(), QStringLiteral("202"), QString());
    EXPECT_EQ(voice.count(QStringLiteral("answer")), 0);
    publish(ringingIn(QStringLiteral("c2")));
    controller().answer();
    EXPECT_EQ(voice.count(QStringLiteral("answer")), 1);
    EXPECT_EQ(notifications->count(QStringLiteral("dismiss")), 1);
    EXPECT_TRUE(logged(QStringLiteral("answer ignored: needs an incoming call")));
}

// An incoming call in phase `ringing` counts as ringing in, just like one in phase `incoming`.
// Comparing the whole request list shows that the rejection sends `decline` and no hang-up
// besides. For an active call the same method acts as `endCall` does, with its tone.
TEST_F(CallControllerTest, DeclineRejectsARingingCallAndEndsAnyOther) {
    controller();
    publish(voiceCall(QStringLiteral("c1"), Direction::incoming, Phase::ringing));
    controller().decline();
    EXPECT_EQ(voice.requests, QStringList({QStringLiteral("decline")}));
    EXPECT_EQ(feedback->count(QStringLiteral("stopRingtone")), 1);
    callGone();
    inCall(QStringLiteral("c2"));
    controller().decline();
    EXPECT_EQ(voice.count(kHangup), 1);
    EXPECT_EQ(feedback->count(kHangupTone), 1);
}

// While the far end rings both actions are refused, and the log names the gate that was closed.
// Once the call is active each goes through once.
TEST_F(CallControllerTest, MuteAndHoldFollowTheirGates) {
    controller();
    publish(voiceCall(QStringLiteral("c1"), Direction::outgoing, Phase::ringing));
    controller().toggleMute();
    controller().toggleHold();
    EXPECT_TRUE(voice.requests.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("toggleMute ignored: needs canControlCall")));
    EXPECT_TRUE(logged(QStringLiteral("toggleHold ignored: needs canHold")));
    publish(activeCall(QStringLiteral("c1")));
    controller().toggleMute();
    controller().toggleHold();
    // A hold change is already under way, so this second toggle must not reach the service. The
    // list below would otherwise end with two `toggleHold` entries.
    publish(activeCall(QStringLiteral("c1")), {.holdPending = true});
    controller().toggleHold();
    EXPECT_EQ(voice.requests,
              QStringList({QStringLiteral("toggleMute"), QStringLiteral("toggleHold")}));
}

struct DtmfRow {
    const char* key;
    bool sent;
};

class CallDtmf : public CallControllerTest, public ::testing::WithParamInterface<DtmfRow> {};

// The three effects go together: an accepted key is sent to the far end, played locally and added
// to the digits on show, and a refused key does none of these.
TEST_P(CallDtmf, SendsAndPlaysOnlyOneDigitStarOrHash) {
    inCall();
    const QString key = QString::fromLatin1(GetParam().key);
    controller().pressDtmf(key);
    EXPECT_EQ(voice.count(QStringLiteral("sendDtmf ") + key), GetParam().sent ? 1 : 0);
    EXPECT_EQ(feedback->count(QStringLiteral("dtmf ") + key), GetParam().sent ? 1 : 0);
    EXPECT_EQ(controller().dtmfDigits(), GetParam().sent ? key : QString());
}

// "55" is refused for its length, and "5\n" catches a pattern check that lets a line break at the
// end slip through. The rows have no names of their own because gtest allows only letters, digits
// and underscores in them, which "*" and "#" are not.
INSTANTIATE_TEST_SUITE_P(Rows, CallDtmf,
                         ::testing::Values(DtmfRow{"5", true}, DtmfRow{"*", true},
                                           DtmfRow{"#", true}, DtmfRow{"A", false},
                                           DtmfRow{"55", false}, DtmfRow{"5\n", false}));

// Neither a call ringing in nor an outgoing one still connecting takes key tones, so the key is
// not even played locally.
TEST_F(CallControllerTest, DtmfNeedsAConnectedCall) {
    controller();
    publish(ringingIn(QStringLiteral("c1")));
    controller().pressDtmf(QStringLiteral("5"));
    publish(voiceCall(QStringLiteral("c2"), Direction::outgoing, Phase::connecting));
    controller().pressDtmf(QStringLiteral("5"));
    EXPECT_EQ(voice.count(QStringLiteral("sendDtmf 5")), 0);
    EXPECT_EQ(feedback->count(QStringLiteral("dtmf 5")), 0);
}

// Without a call the key is only played, and the same rule for valid keys holds, so "B" is silent.
// During a call the method does nothing: the count stays at the one tone from before, and nothing
// is sent to the voice service.
TEST_F(CallControllerTest, DialTonesPlayOnlyWithoutACall) {
    controller().playDialTone(QStringLiteral("7"));
    controller().playDialTone(QStringLiteral("B"));
    EXPECT_EQ(feedback->requests, QStringList({QStringLiteral("dtmf 7")}));
    inCall();
    controller().playDialTone(QStringLiteral("7"));
    EXPECT_EQ(feedback->count(QStringLiteral("dtmf 7")), 1);
    EXPECT_TRUE(voice.requests.isEmpty());
}

TEST_F(CallControllerTest, ToggleKeypadFlipsAndTellsTheViews) {
    controller();
    // Building the controller and earlier changes may already have raised the counter, so only the
    // difference is checked: one signal for one toggle.
    const int before = changes;
    controller().toggleKeypad();
    EXPECT_TRUE(controller().isKeypadOpen());
    EXPECT_EQ(changes, before + 1);
    controller().toggleKeypad();
    EXPECT_FALSE(controller().isKeypadOpen());
}

struct ActionRow {
    const char* name;
    CallNotificationActionType type;
    const char* callId;
    // When true, the call is answered through the controller before the button on the alert is
    // pressed.
    bool answeredBefore;
    const char* request;  // empty: ignored
};

class CallNotificationActions : public CallControllerTest,
                                public ::testing::WithParamInterface<ActionRow> {};

// Pressing a button on the alert leads to the same request as calling the controller, provided the
// id matches the call on show and that call has not been answered.
TEST_P(CallNotificationActions, CountOnlyForTheShownCallWhileItRings) {
    const ActionRow& row = GetParam();
    controller();
    publish(ringingIn(QStringLiteral("c1")));
    if (row.answeredBefore) {
        controller().answer();
        // Removes the `answer` request made just above, so the list compared below holds only what
        // the button caused.
        voice.requests.clear();
    }
    notifications->act(row.type, QString::fromLatin1(row.callId));
    const QString request = QString::fromLatin1(row.request);
    EXPECT_EQ(voice.requests, request.isEmpty() ? QStringList() : QStringList({request}));
}

// "otherCall" presses a button for c9 while c1 rings. "afterAnswer" presses decline on c1 after it
// was answered, while the service still reports it as incoming, so the controller must remember
// the answer itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallNotificationActions,
    ::testing::Values(
        ActionRow{"answer", CallNotificationActionType::answer, "c1", false, "answer"},
        ActionRow{"decline", CallNotificationActionType::decline, "c1", false, "decline"},
        ActionRow{"otherCall", CallNotificationActionType::answer, "c9", false, ""},
        ActionRow{"afterAnswer", CallNotificationActionType::decline, "c1", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The call comes without a name, so the alert first shows the number in both places. When the
// lookup finds the caller, the alert is updated under the same call id and the session takes the
// new name too.
TEST_F(CallControllerTest, AFoundCallerRenamesTheAlert) {
    controller();
    publish(ringingIn(QStringLiteral("c1"), QStringLiteral("+15550100"), QString()));
    EXPECT_EQ(notifications->startingWith(QStringLiteral("show")),
              QStringList({QStringLiteral("show c1 +15550100 +15550100")}));
    identities.learn(QStringLiteral("+15550100"), {.name = QStringLiteral("Ada Lovelace"),
                                                   .source = CallerIdentitySource::cloud});
    EXPECT_EQ(notifications->startingWith(QStringLiteral("update")),
              QStringList({QStringLiteral("update c1 Ada Lovelace +15550100")}));
    EXPECT_EQ(controller().session()->name(), QStringLiteral("Ada Lovelace"));
    // The same answer again renames nothing.
    identities.learn(QStringLiteral("+15550100"), {.name = QStringLiteral("Ada Lovelace"),
                                                   .source = CallerIdentitySource::cloud});
    EXPECT_EQ(notifications->startingWith(QStringLiteral("update")).size(), 1);
}

// Alert and tone failures must not disturb the call: the session is still shown as incoming. The
// two ways in which a tone can fail are logged under different operations,
// `call_controller._runFeedback` and `callFeedback`, so the test sets one flag at a time.
TEST_F(CallControllerTest, FailingTonesAndAlertsAreLoggedAndGoNoFurther) {
    controller();
    feedback->failAtOnce = true;
    notifications->failRunning = true;
    publish(ringingIn(QStringLiteral("c1")));
    EXPECT_EQ(shownPhase(), CallPhase::incoming);
    EXPECT_TRUE(logged(QStringLiteral("Operation failed"), "call_controller._runFeedback"));
    EXPECT_TRUE(logged(QStringLiteral("notification daemon gone"), "callNotification"));
    feedback->failAtOnce = false;
    feedback->failRunning = true;
    controller().decline();
    EXPECT_TRUE(logged(QStringLiteral("playback failed"), "callFeedback"));
}

TEST_F(CallControllerTest, DisposeStopsEverythingAndNothingComesBackAfterIt) {
    voice.answers[kMakeCall] = true;
    controller();
    // An incoming call with an error gives disposal something to end: an alert on show, a ringtone
    // and the timer of the error banner.
    publish(ringingIn(QStringLiteral("c1")), {.error = QStringLiteral("Shown for 5 s.")});
    controller().dispose();
    // The order counts: the alert is taken down while the notification service still works, and
    // only then is the service disposed of. The fakes can still be read because disposal does not
    // destroy the controller.
    EXPECT_EQ(notifications->requests.mid(notifications->requests.size() - 2),
              QStringList({QStringLiteral("dismiss"), QStringLiteral("dispose")}));
    EXPECT_EQ(feedback->requests.last(), QStringLiteral("dispose"));
    EXPECT_FALSE(voice.hasListeners());
    EXPECT_FALSE(threeWay.hasListeners());
    EXPECT_FALSE(identities.hasListeners());
    EXPECT_FALSE(notifications->hasActionListeners());
    EXPECT_EQ(time.activeTimerCount(), 0u);
    // Disposal ends no call.
    EXPECT_EQ(voice.count(kHangup), 0);
}

// The call request is still open at disposal. Its failure, a late state change and 30 s of time,
// twice the limit for placing a call, must then cause neither a hang-up nor a signal.
TEST_F(CallControllerTest, ARequestThatEndsAfterDisposalChangesNothing) {
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    const int before = changes;
    controller().dispose();
    voice.finish(kMakeCall, false);
    callGone(QStringLiteral("late"));
    time.advance(30s);
    EXPECT_EQ(voice.count(kHangup), 0);
    EXPECT_EQ(changes, before);
    // Destroyed outright while a request waits: its end reaches nothing.
    controller_.reset();
    // Builds a second controller over the same voice fake, which outlives it and still holds the
    // open request when the controller is destroyed.
    controller().startOutbound(QStringLiteral("Ada"), QStringLiteral("201"), QStringLiteral("A"));
    controller_.reset();
    voice.finish(kMakeCall, false);
    EXPECT_EQ(voice.count(kHangup), 0);
}

}  // namespace
}  // namespace nembra::testing
