/*
 * Runs the voice service through whole calls against fakes for the SIP stack, the media devices,
 * the audio renderer and the clock, all supplied by the shared harness. A test asks the service
 * for an action, then plays the stack's part by emitting call states through the facade, and reads
 * the result from the service state, the fake session and the list of completed calls. The service
 * treats the stack's reports as the truth: a request such as hangup changes the shown call only
 * once the stack confirms it. The tests cover placing, receiving, refusing and ending calls,
 * device changes, and the error texts shown when something fails.
 */
#include <gtest/gtest.h>

#include "lib/features/voice/application/voice_state_error.h"
#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using ortane::CallStateEnum;
using ortane::Originator;
using namespace std::chrono_literals;

class VoiceCallsTest : public ::testing::Test, public VoiceServiceHarness {
protected:
    // Calls are refused while the phone is unregistered, so each test starts from a registered
    // one.
    VoiceCallsTest() { registerPhone(); }

    // Places a call and gives the session the stack made for it.
    std::shared_ptr<FakeVoiceSipCall> placeCall(const QString& destination = u"(555) 123-4567"_qs,
                                                std::optional<QString> name = u"Carol"_qs) {
        // A failed placement is reported here, but the helper still returns, so a caller that
        // depends on the session should check the pointer.
        EXPECT_TRUE(await(service->makeCall(destination, name, false)));
        return facade().lastCall;
    }

    // Builds the report that a media stream has arrived. The stream id tells the sides apart:
    // remote-1 for the far end, local-1 for our own.
    static ortane::CallState stream(Originator originator) {
        ortane::CallState state;
        state.state = CallStateEnum::STREAM;
        state.originator = originator;
        state.stream = std::make_shared<ortane::MediaStream>(
            originator == Originator::remote ? "remote-1" : "local-1");
        return state;
    }
};

// Follows one call through connecting, ringing, active and ended, checking at each step what the
// stack was asked to do and what the state shows.
TEST_F(VoiceCallsTest, AnOutgoingCallRunsFromPlacementToItsHistoryRecord) {
    auto call = placeCall();
    ASSERT_TRUE(call);
    const auto& placement = facades.records().back()->calls.back();
    // The number is normalised before dialling: (555) 123-4567 loses its punctuation, gains +1 and
    // gets the realm as its host.
    EXPECT_EQ(placement.target, "+15551234567@acme.example");
    // The attempt number travels with the placement so that the session the stack creates can be
    // matched to the request that caused it.
    EXPECT_EQ(placement.options.data.appAttempt, 1);
    EXPECT_EQ(placement.options.data.video, false);
    EXPECT_TRUE(placement.options.audioOnly);
    EXPECT_FALSE(placement.options.mediaConstraints.video);
    // The microphone is captured before the placement and its stream handed to the stack.
    ASSERT_TRUE(placement.mediaStream);
    ASSERT_TRUE(state().currentCall());
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::connecting);
    EXPECT_EQ(state().currentCall()->name(), u"Carol");
    EXPECT_EQ(state().currentCall()->initials(), u"C");
    EXPECT_EQ(state().currentCall()->number(), u"+15551234567");
    EXPECT_EQ(state().primaryCall(), state().currentCall());
    EXPECT_EQ(state().activeTransferLeg(), VoiceTransferLeg::primary);

    facade().emitCall(call, CallStateEnum::PROGRESS);
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::ringing);
    facade().emitCall(call, CallStateEnum::ACCEPTED);
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::active);
    // The start time is set at ACCEPTED. CONFIRMED follows 5 seconds later and must not move it,
    // or the recorded duration would come out too short.
    const auto startedAt = state().currentCall()->startedAt();
    ASSERT_TRUE(startedAt);
    time.advance(5s);
    facade().emitCall(call, CallStateEnum::CONFIRMED);
    EXPECT_EQ(state().currentCall()->startedAt(), startedAt);

    facade().emitCall(call, stream(Originator::remote));
    // Attaching the stream finishes asynchronously, so pending work has to run before the renderer
    // is checked.
    settle();
    ASSERT_FALSE(renderer->sources.empty());
    EXPECT_EQ(renderer->sources.back()->id(), "remote-1");
    // The output device was applied exactly once.
    EXPECT_EQ(renderer->outputs, std::vector<std::string>{"speaker-1"});
    EXPECT_EQ(state().currentCall()->remoteStream()->id(), u"remote-1");

    service->sendDtmf(u"12#"_qs);
    // The tones go to the stack as one request, which does its own spacing, not as three separate
    // calls.
    ASSERT_EQ(call->dtmf.size(), 1u);
    EXPECT_EQ(call->dtmf[0].tones, "12#");
    EXPECT_EQ(call->dtmf[0].options.duration, 100);
    EXPECT_EQ(call->dtmf[0].options.interToneGap, 50);

    service->toggleMute();
    EXPECT_EQ(call->mutes, 1);
    // The mute state comes from the stack's report, not from the request. The second toggle
    // unmutes because this event has marked the call as muted.
    ortane::CallState muted;
    muted.state = CallStateEnum::MUTED;
    muted.audio = true;
    facade().emitCall(call, muted);
    EXPECT_TRUE(state().currentCall()->isMuted());
    service->toggleMute();
    EXPECT_EQ(call->unmutes, 1);

    time.advance(60s);
    // Asks the stack to end the call and nothing more; the call stays visible until the ENDED
    // report below.
    service->hangup();
    EXPECT_EQ(call->hangups.size(), 1u);
    EXPECT_TRUE(state().currentCall());  // until the stack reports the end
    facade().emitCall(call, ending(CallStateEnum::ENDED, Originator::local, std::nullopt, "BYE"));
    EXPECT_FALSE(state().currentCall());
    EXPECT_FALSE(state().primaryCall());
    EXPECT_EQ(state().error(), std::nullopt);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::outgoing);
    EXPECT_EQ(completed[0].number(), u"+15551234567");
    // Counted from ACCEPTED: 5 seconds up to CONFIRMED plus the 60 before the hangup.
    EXPECT_EQ(completed[0].duration(), 65s);
    // The renderer must let go of the remote stream when the call ends.
    EXPECT_EQ(renderer->sources.back(), nullptr);
}

TEST_F(VoiceCallsTest, MakeCallRefusesWhileNotReadyOrBusy) {
    auto first = placeCall();
    EXPECT_FALSE(await(service->makeCall(u"102"_qs, std::nullopt, false)));
    EXPECT_EQ(state().error(), u"Another call is already in progress.");
    // The first call has to end here, otherwise the next refusal would be for a call in progress
    // and not for the missing registration.
    facade().emitCall(first, ending(CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE"));

    facade().emitRegistration(ortane::RegistrationStateEnum::UNREGISTERED);
    EXPECT_FALSE(await(service->makeCall(u"102"_qs, std::nullopt, false)));
    EXPECT_EQ(state().error(), u"The softphone is not registered.");
    // Still 1, the first call: neither refusal reached the stack.
    EXPECT_EQ(facades.records().back()->calls.size(), 1u);

    facade().emitRegistration(ortane::RegistrationStateEnum::REGISTERED);
    // The stack now turns the placement down by its return value, after the microphone has already
    // been captured.
    facade().callAnswer = false;
    EXPECT_FALSE(await(service->makeCall(u"102"_qs, std::nullopt, false)));
    EXPECT_EQ(state().error(), u"The call could not be started.");
    const auto& stream = facades.records().back()->calls.back().mediaStream;
    ASSERT_TRUE(stream);
    // The captured track must be stopped when the placement is refused, or the microphone would
    // stay in use without a call.
    EXPECT_EQ(stream->tracks()[0]->readyState(), ortane::MediaStreamTrack::ReadyState::ended);
}

TEST_F(VoiceCallsTest, OnlyTheSessionOfAPendingAttemptIsAdopted) {
    // An incoming call while the outgoing one is still capturing its microphone: the incoming
    // call wins and the outgoing attempt is dropped before it is placed.
    auto placing = started(service->makeCall(u"102"_qs, std::nullopt, false));
    // Arrives while makeCall is suspended in its capture, so the service has to check again after
    // the capture whether it may still place the call.
    auto incoming = incomingCall();
    finish(placing);
    EXPECT_EQ(placing->value, false);
    EXPECT_TRUE(facades.records().back()->calls.empty());
    // The capture did take place, so it was the placement after it that was dropped.
    EXPECT_EQ(media.captures.back().audio.has_value(), true);
    EXPECT_EQ(state().currentCall()->id(), u"in-1");
    EXPECT_EQ(state().currentCall()->phase(), VoiceCallPhase::incoming);
    EXPECT_EQ(state().currentCall()->name(), u"Bob Jones");

    // A session for an attempt nobody waits for is hung up and its events are ignored.
    auto stale = std::make_shared<FakeVoiceSipCall>();
    stale->sessionId = "out-stale";
    stale->callDirection = ortane::Direction::outgoing;
    // The same number a first placement carries, so the session looks like a late result of the
    // dropped attempt.
    stale->attempt = 1;
    facade().emitCall(stale, CallStateEnum::CALL_INITIATION);
    ASSERT_EQ(stale->hangups.size(), 1u);
    // No status is given: the session is simply ended, unlike the busy or decline refusals of
    // incoming calls.
    EXPECT_EQ(stale->hangups[0].status_code, std::nullopt);
    facade().emitCall(stale, CallStateEnum::ACCEPTED);
    facade().emitCall(stale, ending(CallStateEnum::ENDED, Originator::local, std::nullopt, "BYE"));
    EXPECT_EQ(state().currentCall()->id(), u"in-1");
    // A session that was never adopted leaves no history record, although it was reported as
    // accepted and ended.
    EXPECT_TRUE(completed.empty());
}

// Initials are the first user-visible character of the first two words, which can be several code
// points. The woman, joiner and laptop stay together before the A, the skin tone stays with its
// hand, and e with its combining accent becomes an upper-case E with the same accent. Extra spaces
// are skipped and a third word is ignored.
TEST_F(VoiceCallsTest, ACallersInitialsAreWholeCharacters) {
    // The caller's display name as the INVITE gives it, and the initials the call shows.
    const std::vector<std::pair<std::string, QString>> cases{
        {"\U0001F469\u200D\U0001F4BB Ada Lovelace", u"\U0001F469\u200D\U0001F4BBA"_qs},
        {"\U0001F44D\U0001F3FD", u"\U0001F44D\U0001F3FD"_qs},
        {"e\u0301mile zola", u"E\u0301Z"_qs},
        {"  bob   jones  smith ", u"BJ"_qs},
    };
    for (const auto& [name, initials] : cases) {
        auto call = incomingCall("in-" + name, "201", name);
        EXPECT_EQ(state().currentCall()->initials(), initials) << name;
        // Each call must end before the next row, or the next one would be refused as busy.
        facade().emitCall(call,
                          ending(CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE"));
    }
}

TEST_F(VoiceCallsTest, AFurtherIncomingCallIsRefusedBusyAndRecordedAsRejected) {
    auto first = incomingCall();
    // A copy of the state, so the comparisons below are with the moment before the second call.
    const auto shown = state();
    auto second = incomingCall("in-2", "202", "Dan");
    ASSERT_EQ(second->hangups.size(), 1u);
    EXPECT_EQ(second->hangups[0].status_code, 486);
    // The refused call is recorded at once, without waiting for the stack to report its end.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].id(), u"in-2");
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::rejected);
    EXPECT_EQ(completed[0].direction(), VoiceCallDirection::incoming);
    EXPECT_EQ(state().currentCall(), shown.currentCall());

    // The late report of that end must neither disturb the first call nor add a second record.
    facade().emitCall(second, ending(CallStateEnum::FAILED, Originator::local, 486, "Rejected"));
    EXPECT_EQ(state().currentCall(), shown.currentCall());
    EXPECT_EQ(completed.size(), 1u);
}

// Each row runs one call from its start to the given end. Disposition and error text are decided
// separately: an unanswered incoming call that breaks off is missed and still shows the connection
// error, while a busy far end counts as an ordinary outgoing call without an error.
TEST_F(VoiceCallsTest, EveryEndGivesItsDispositionAndErrorText) {
    struct Case {
        const char* what;
        bool incoming;
        // Sends ACCEPTED before the end. It also decides the text for a media failure: before the
        // answer the placement failed, afterwards the call's audio did.
        bool answer;
        // Read only for incoming calls. It declines through the service, which must send 603.
        bool decline;
        ortane::CallState end;
        VoiceCallDisposition disposition;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"declined by the user", true, false, true,
         ending(CallStateEnum::FAILED, Originator::local, 603, "Rejected"),
         VoiceCallDisposition::rejected, std::nullopt},
        {"missed", true, false, false,
         ending(CallStateEnum::FAILED, Originator::remote, 487, "Canceled"),
         VoiceCallDisposition::missed, std::nullopt},
        {"missed even when the end is a failure", true, false, false,
         ending(CallStateEnum::FAILED, Originator::system, std::nullopt, "Connection Error"),
         VoiceCallDisposition::missed,
         u"The phone connection failed. Check your connection and try again."_qs},
        {"answered incoming", true, true, false,
         ending(CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE"),
         VoiceCallDisposition::incoming, std::nullopt},
        {"busy far end", false, false, false,
         ending(CallStateEnum::FAILED, Originator::remote, 486, "Busy"),
         VoiceCallDisposition::outgoing, std::nullopt},
        {"failed outgoing", false, true, false,
         ending(CallStateEnum::ENDED, Originator::remote, 503, "Service Unavailable"),
         VoiceCallDisposition::failed,
         u"The phone connection failed. Check your connection and try again."_qs},
        // The stack could not set up the media of the call it was placing.
        {"placement's media failed", false, false, false,
         ending(CallStateEnum::FAILED, Originator::local, 500, "WebRTC Error"),
         VoiceCallDisposition::failed,
         u"The call could not be started. Check microphone permission and audio devices."_qs},
        {"media failed once answered", false, true, false,
         ending(CallStateEnum::FAILED, Originator::local, 500, "WebRTC Error"),
         VoiceCallDisposition::failed,
         u"Call audio could not be started. Check your audio devices and try again."_qs},
    };
    for (const Case& c : cases) {
        // Without this the record of the previous row would break the count of one below.
        completed.clear();
        std::shared_ptr<FakeVoiceSipCall> call;
        if (c.incoming) {
            call = incomingCall();
            if (c.decline) {
                service->decline();
                ASSERT_EQ(call->hangups.size(), 1u) << c.what;
                EXPECT_EQ(call->hangups[0].status_code, 603) << c.what;
            }
        } else {
            call = placeCall(u"102"_qs);
        }
        if (c.answer) {
            facade().emitCall(call, CallStateEnum::ACCEPTED);
        }
        facade().emitCall(call, c.end);
        ASSERT_EQ(completed.size(), 1u) << c.what;
        EXPECT_EQ(completed[0].disposition(), c.disposition) << c.what;
        // Rows that expect no error follow rows that leave one, so this also shows that an old
        // error does not carry over into the next call.
        EXPECT_EQ(state().error(), c.error) << c.what;
        EXPECT_FALSE(state().currentCall()) << c.what;
    }
}

TEST_F(VoiceCallsTest, AnswerCapturesTheChosenMicrophoneAndAcceptsAudioOnly) {
    // Loads the device list first, so that the service has a concrete microphone to capture from
    // when the call is answered.
    await(service->refreshAudioDevices(false));
    auto call = incomingCall();
    // Even an offer with video is answered with audio only.
    call->offersVideo = true;
    await(service->answer());
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_TRUE(call->answers[0].audioOnly);
    EXPECT_FALSE(call->answers[0].mediaConstraints.video);
    ASSERT_TRUE(call->answers[0].mediaStream);
    EXPECT_EQ(media.captures.back().audio->deviceId, "mic-1");

    // A re-INVITE is accepted at once with voice-only options.
    std::vector<ortane::CallOptions> accepted;
    facade().emitReinvite(
        {[&](const ortane::CallOptions& options) { accepted.push_back(options); }});
    // No waiting in between: the accept callback has to run inside the emit itself.
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_TRUE(accepted[0].audioOnly);
}

// The selection and the device in use are separate values: the state falls back to "system" while
// the media layer is given a real device id.
TEST_F(VoiceCallsTest, DevicesUnpluggedDuringACallFallBackToTheSystemDevice) {
    media.devices.push_back({"mic-2", "audioinput", "USB Headset"});
    media.devices.push_back({"speaker-2", "audiooutput", ""});
    // The new devices can be selected only after the service has listed them.
    await(service->refreshAudioDevices(false));
    await(service->selectAudioInput(u"mic-2"_qs));
    await(service->selectAudioOutput(u"speaker-2"_qs));
    EXPECT_EQ(media.selectedInput, "mic-2");
    auto call = incomingCall();

    // Replaces the whole list, so both selected devices disappear at once in the middle of a call.
    media.devices = {{"mic-1", "audioinput", "Built-in Microphone"},
                     {"speaker-1", "audiooutput", "Built-in Speaker"}};
    media.emitDeviceChange();
    settle();
    EXPECT_EQ(state().selectedInputId(), u"system");
    EXPECT_EQ(state().selectedOutputId(), u"system");
    // Falling back is not treated as an error the user has to see.
    EXPECT_EQ(state().error(), std::nullopt);
    EXPECT_EQ(media.selectedInput, "mic-1");
    EXPECT_EQ(media.selectedOutput, "speaker-1");

    await(service->answer());
    ASSERT_EQ(call->answers.size(), 1u);
    // The answer must capture from the fallback device, not from the remembered id of the
    // unplugged one.
    EXPECT_EQ(media.captures.back().audio->deviceId, "mic-1");

    // Choosing the unplugged device again fails to the caller.
    try {
        await(service->selectAudioInput(u"mic-2"_qs));
        // Reached only when the selection did not throw. The failed choice must also leave the
        // selection as it was.
        ADD_FAILURE() << "an unlisted microphone was accepted";
    } catch (const VoiceStateError& error) {
        EXPECT_EQ(error.message(), u"The selected audio device is no longer available.");
    }
    EXPECT_EQ(state().selectedInputId(), u"system");
}

// The stack creates the session first and then throws. The service must therefore hang up that
// session and record the call as failed, instead of leaving it on screen.
TEST_F(VoiceCallsTest, APlacementThatFailsAfterTheSessionExistsEndsTheCallAsFailed) {
    facade().failNextCall = "media failure";
    EXPECT_FALSE(await(service->makeCall(u"102"_qs, std::nullopt, false)));
    auto call = facade().lastCall;
    ASSERT_TRUE(call);
    EXPECT_EQ(call->hangups.size(), 1u);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].disposition(), VoiceCallDisposition::failed);
    // The general text replaces the exception's "media failure".
    EXPECT_EQ(state().error(),
              u"The call could not be started. Check microphone permission and audio devices."_qs);
    EXPECT_FALSE(state().currentCall());
}

// The stack refuses a target it cannot read before any session exists; its reason is shown.
TEST_F(VoiceCallsTest, ATargetTheStackRefusesKeepsItsReason) {
    // The fake now announces no session before it throws, so there is nothing to hang up or to
    // record in the history.
    facade().deliverInitiation = false;
    facade().failNextCall = "Invalid target: bo b@@example";
    EXPECT_FALSE(await(service->makeCall(u"bo b@@example"_qs, std::nullopt, false)));
    EXPECT_EQ(state().error(), u"The call could not be started: Invalid target: bo b@@example"_qs);
    EXPECT_FALSE(state().currentCall());
    EXPECT_TRUE(completed.empty());
    facade().deliverInitiation = true;
    EXPECT_TRUE(placeCall(u"102"_qs)) << "nothing of the refused attempt is left pending";
}

TEST_F(VoiceCallsTest, AFailingStackActionBecomesTheErrorText) {
    auto call = incomingCall();
    facade().emitCall(call, CallStateEnum::CONFIRMED);
    // Makes the next action on the session throw, once, which is why it is set again before the
    // hangup.
    call->failNext = "no dialog";
    service->sendDtmf(u"5"_qs);
    EXPECT_EQ(state().error(), u"The DTMF tone could not be sent: no dialog");
    call->failNext = "gone";
    service->hangup();
    // Each failure puts its own sentence in front of the stack's reason, and the newer error
    // replaces the older one.
    EXPECT_EQ(state().error(), u"The call could not be ended: gone");
}

}  // namespace
}  // namespace nembra::testing
