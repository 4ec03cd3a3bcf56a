/*
 * Wires a real call controller to the fakes and puts the view, transfer, conference and dialer
 * models on top of it. A test changes the fakes' state through showCall() and enterConference(),
 * and the models are built on the controller that was given those fakes. The two idle dialers are
 * made only on request, so a test can set their inputs first.
 */
#include "support/ui/fake_call_stack.h"

namespace nembra::testing {

FakeCallStack::FakeCallStack() {
    // Set before the controller is built, so it finds a registered and connected phone from its
    // first look.
    voice.change({.registration = VoiceRegistrationPhase::registered,
                  .transport = VoiceTransportPhase::connected});
    controller = std::make_unique<CallController>(CallControllerServices{
        .voice = voice,
        .identities = identities,
        .threeWay = threeWay,
        .feedback = std::make_unique<FakeCallAudioFeedback>(),
        .notifications = std::make_unique<FakeCallNotificationService>(),
        .clock = time,
        .timers = time,
        .log = log,
    });
    view = std::make_unique<CallViewModel>(*controller);
    contacts = {Contact({.id = "u1", .name = "Ann Lee", .extension = "201", .initials = "AL"}),
                Contact({.id = "u2", .name = "Annika Berg", .extension = "2015", .initials = "AB"}),
                Contact({.id = "u3", .name = "Bo Chan", .extension = "", .initials = "BC"})};
    recentCalls = {RecentCall({.id = "r1",
                               .name = "Anna Front Desk",
                               .extension = "+15550100",
                               .when = "Yesterday",
                               .initials = "AF",
                               .company = "Acme"})};
    transfer = std::make_unique<TransferPickerModel>(*controller);
    transfer->setContacts(contacts);
    conference = std::make_unique<ConferencePanelModel>(*controller, flow);
    conference->setContacts(contacts);
}

void FakeCallStack::enterConference(ThreeWayPhase phase) {
    // The conference panel is given `flow` while the controller is given `threeWay`, so both must
    // move or the two would disagree on the phase. `flow` goes first, so it already holds the new
    // phase when the change to `threeWay` is announced.
    flow.phaseValue = phase;
    // Starting from the current fields keeps the others as the test set them.
    auto fields = threeWay.fields;
    fields.phase = phase;
    threeWay.change(fields);
}

FakeCallStack::~FakeCallStack() {
    // The models were given the controller by reference, so they go before it, and the controller
    // goes while the fakes it was given still exist.
    headerDialer_.reset();
    keypadDialer_.reset();
    conference.reset();
    transfer.reset();
    view.reset();
    controller.reset();
}

void FakeCallStack::showCall(VoiceCallDirection direction, VoiceCallPhase phase,
                             VoiceState::Changes more, bool muted) {
    // Replaces a currentCall already in `more`; its other changes pass through. The id stays "c1",
    // so showing incoming and then active reads as one call moving on. isHeld follows from the
    // phase, and startedAt is the fake time of this showCall().
    more.currentCall = VoiceCall({.id = "c1",
                                  .direction = direction,
                                  .phase = phase,
                                  .number = "201",
                                  .name = "Ada Lovelace",
                                  .isMuted = muted,
                                  .isHeld = phase == VoiceCallPhase::held,
                                  .startedAt = time.now()});
    voice.change(more);
}

IdleDialerModel& FakeCallStack::dialer(DialerPresentation presentation) {
    // A reference to the member, so the dialer made below is kept and the next request for the
    // same presentation returns it.
    auto& slot = presentation == DialerPresentation::header ? headerDialer_ : keypadDialer_;
    if (!slot) {
        slot = std::make_unique<IdleDialerModel>(IdleDialerModel::Services{
            .controller = *controller,
            .presentation = presentation,
            .startCall = [this](const DialerCall& call) { started.append(call); },
            .cloudSearch = cloudSearch});
        // Contacts and recent calls are handed over only when the dialer is made; a test that
        // changes the lists later must pass them to the dialer itself.
        slot->setContacts(contacts);
        slot->setRecentCalls(recentCalls);
    }
    return *slot;
}

}  // namespace nembra::testing
