/*
 * Builds the gallery's call states, each a name, the shared QML stage and a setup function that
 * makes its page's properties. When a setup function runs, it creates its own FakeCallStack,
 * collects pointers to the stack's view objects, drives the stack into the wanted state and puts
 * it into the caller's `keep` list. No stack is shared, so one state cannot disturb another.
 * Within a state the steps build on each other: a call is shown first, and keypad, transfer or
 * conference steps follow.
 */
#include <QQmlEngine>

#include "gallery_page.h"
#include "support/ui/fake_call_stack.h"

namespace nembra::gallery {
namespace {

using testing::FakeCallStack;

// One call view on the stage, over a call controller brought into a state by `arrange`.
GalleryState callState(QString name, QString view, std::function<void(FakeCallStack&)> arrange,
                       std::optional<DialerPresentation> dialer = std::nullopt) {
    // The lambda is stored in the returned state and runs after callState has ended, so it
    // captures its values by copy.
    return {std::move(name),
            "qrc:/Nembra/Gallery/CallViewsStage.qml",
            [view, arrange, dialer](QQmlEngine&, std::vector<std::shared_ptr<QObject>>& keep) {
                auto calls = std::make_shared<FakeCallStack>();
                // These variants hold bare pointers and own nothing. They are taken before
                // `arrange` runs, which is fine since it changes the same objects they point to.
                QVariantMap properties{
                    {"view", view},
                    {"callView", QVariant::fromValue(calls->view.get())},
                    {"transferPicker", QVariant::fromValue(calls->transfer.get())},
                    {"conference", QVariant::fromValue(calls->conference.get())}};
                // Without a dialer the property is left out altogether. The one passed has to be
                // the one that `arrange` types into, or the page would show an untouched dialer.
                if (dialer) {
                    properties.insert("dialer", QVariant::fromValue(&calls->dialer(*dialer)));
                }
                arrange(*calls);
                // Shares ownership with the caller; otherwise the stack would be destroyed on
                // return and the pointers in `properties` would dangle.
                keep.push_back(calls);
                return properties;
            },
            {}};
}

// Passes the text's length for both numbers, so "ann" gives 3 and 3, as if the text had just been
// typed to its end.
void typed(FakeCallStack& calls, DialerPresentation presentation, const QString& text) {
    calls.dialer(presentation).edit(text, int(text.size()), int(text.size()), false);
}

// Presses the keys one by one through the controller, in the order 4, 2, #. The states that use it
// call talk() first, so there is a call to receive them.
void digits(FakeCallStack& calls) {
    for (const QString key : {"4", "2", "#"}) {
        calls.controller->pressDtmf(key);
    }
}

// A connected conference's operation: the host, the original and the added caller.
ThreeWayOperation threeParticipants() {
    // The host's entry has no name or number, while the two callers have both. "Annika Berg" at
    // 2015 is also the consultation call of the consulting state, so the conference states tell
    // one story.
    ThreeWayOperation operation;
    operation.participants = {{"host", "h", {}, {}},
                              {"transferred", "p1", "Ada", "201"},
                              {"invited", "p2", "Annika Berg", "2015"}};
    return operation;
}

}  // namespace

// The idle and header states pass a dialer, and the other views go without one. Each call builds a
// new list, but no fake stack exists until a setup function runs.
std::vector<GalleryState> callGalleryStates() {
    using P = DialerPresentation;
    std::vector<GalleryState> states;
    states.push_back(callState(
        "call-idle-keypad", "idle", [](FakeCallStack&) {}, P::keypad));
    // Types a number and then calls escape(), whereas the results state below stops after typing.
    // The order matters, as escape() has to act on a dialer that already holds text.
    states.push_back(callState(
        "call-idle-keypad-number", "idle",
        [](FakeCallStack& calls) {
            typed(calls, P::keypad, "5550100");
            calls.dialer(P::keypad).escape();
        },
        P::keypad));
    states.push_back(callState(
        "call-idle-keypad-results", "idle",
        [](FakeCallStack& calls) { typed(calls, P::keypad, "ann"); }, P::keypad));
    states.push_back(callState(
        "call-idle-ringing", "idle", [](FakeCallStack& calls) { calls.ringIn(); }, P::keypad));
    states.push_back(callState(
        "call-dialing", "idle", [](FakeCallStack& calls) { calls.dialOut(); }, P::keypad));
    // The selection is moved after the search text is in, since it moves within what that text
    // brought up.
    states.push_back(callState(
        "call-header-results", "header",
        [](FakeCallStack& calls) {
            typed(calls, P::header, "201");
            calls.dialer(P::header).moveSelection(1);
        },
        P::header));
    states.push_back(callState(
        "call-header-no-match", "header",
        [](FakeCallStack& calls) { typed(calls, P::header, "Zed"); }, P::header));
    states.push_back(callState("call-workspace-active", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        digits(calls);
    }));
    // Uses showCall rather than talk() because the call has to appear in the held phase from the
    // start.
    states.push_back(callState("call-workspace-held-muted", "workspace", [](FakeCallStack& calls) {
        calls.showCall(VoiceCallDirection::incoming, VoiceCallPhase::held, {}, true);
    }));
    states.push_back(
        callState("call-workspace-transfer-holding", "workspace", [](FakeCallStack& calls) {
            calls.talk({.transferPhase = VoiceTransferPhase::holdingPrimary});
        }));
    states.push_back(callState(
        "call-workspace-transfer-failed", "workspace",
        [](FakeCallStack& calls) { calls.talk({.transferPhase = VoiceTransferPhase::failed}); }));
    states.push_back(callState("call-workspace-conference", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        // The participants and their count are in place before enterConference sets the phase, so
        // whatever reacts to the connected phase already finds them.
        calls.flow.operationValue = threeParticipants();
        // Written by hand to match the three entries of threeParticipants(); change the two
        // together.
        calls.threeWay.fields.participantCount = 3;
        calls.enterConference(ThreeWayPhase::connected);
    }));
    states.push_back(callState("call-workspace-retry-setup", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        calls.threeWay.change({.readiness = ThreeWayReadiness::failed});
    }));
    // The same arrangement as the workspace state before it, shown in the background view, so the
    // failed setup can be compared in both.
    states.push_back(
        callState("call-background-retry-setup", "background", [](FakeCallStack& calls) {
            calls.talk();
            calls.threeWay.change({.readiness = ThreeWayReadiness::failed});
        }));
    states.push_back(
        callState("call-incoming-toast", "toast", [](FakeCallStack& calls) { calls.ringIn(); }));
    states.push_back(
        callState("call-background", "background", [](FakeCallStack& calls) { calls.talk(); }));
    states.push_back(callState("call-background-keypad", "background", [](FakeCallStack& calls) {
        calls.talk();
        calls.controller->toggleKeypad();
        digits(calls);
    }));
    // The first call is held while the second one rings, so both the call phase and the transfer
    // phase are given at once.
    states.push_back(
        callState("call-background-consult-ringing", "background", [](FakeCallStack& calls) {
            calls.showCall(VoiceCallDirection::outgoing, VoiceCallPhase::held,
                           {.transferPhase = VoiceTransferPhase::consultRinging});
        }));
    states.push_back(callState("call-transfer-modes", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        calls.controller->toggleTransferPicker();
    }));
    // This state and the two after it continue from the open picker: a mode can be selected once
    // the picker is toggled on, and a target or a transfer follows the mode. "20" is left as a
    // partial number, unlike the full "2015" of the warm transfer.
    states.push_back(callState("call-transfer-blind-target", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        calls.controller->toggleTransferPicker();
        calls.controller->selectTransferModeNamed("blind");
        calls.transfer->setTarget("20");
    }));
    states.push_back(callState("call-transfer-warm-target", "background", [](FakeCallStack& calls) {
        calls.talk();
        calls.controller->toggleTransferPicker();
        calls.controller->selectTransferModeNamed("warm");
    }));
    states.push_back(
        callState("call-transfer-warm-progress", "background", [](FakeCallStack& calls) {
            calls.talk();
            calls.controller->toggleTransferPicker();
            calls.controller->selectTransferModeNamed("warm");
            calls.controller->startWarmTransfer("2015");
        }));
    states.push_back(callState("call-conference-selecting", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        // Copied from the voice state's current call, so talk() has to come first.
        calls.flow.originalCall = calls.voice.state().currentCall();
        calls.flow.cancellable = true;
        calls.enterConference(ThreeWayPhase::selecting);
    }));
    states.push_back(callState("call-conference-consulting", "workspace", [](FakeCallStack& calls) {
        calls.talk();
        calls.flow.originalCall = calls.voice.state().currentCall();
        // Built by hand, with an id of its own, because the voice state's current call is already
        // used as the original one.
        calls.flow.consultationCall =
            VoiceCall({.id = "c2", .number = "2015", .name = "Annika Berg"});
        calls.flow.cancellable = true;
        calls.flow.mergeable = true;
        // The error is shown while the operation is still mergeable and cancellable, so the page
        // has the message and both actions to lay out together.
        calls.flow.errorText = "The added caller did not answer in time.";
        calls.enterConference(ThreeWayPhase::consulting);
    }));
    states.push_back(
        callState("call-conference-connected-compact", "background", [](FakeCallStack& calls) {
            calls.talk();
            calls.flow.operationValue = threeParticipants();
            // The keypad is toggled while this is still an ordinary call, and the conference is
            // entered afterwards.
            calls.controller->toggleKeypad();
            calls.enterConference(ThreeWayPhase::connected);
        }));
    // Calls are audio only, so the shell never lays the video overlay over its pages; the
    // gallery shows it over an ordinary call.
    states.push_back(
        callState("call-video-overlay", "video", [](FakeCallStack& calls) { calls.talk(); }));
    return states;
}

}  // namespace nembra::gallery
