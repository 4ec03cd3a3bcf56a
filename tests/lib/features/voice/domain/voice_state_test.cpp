/*
 * Pins down how VoiceState derives its summary values from separate facts about registration,
 * transport, network and sleep, and how copies of it are made. Tables give a set of fields and the
 * single phase or flag that must follow, which fixes the priority between facts that hold at once.
 * The copy tests then check that unnamed fields survive and that clear flags override values. The
 * last test fixes the texts shown for each connection phase.
 */
#include "lib/features/voice/domain/voice_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace nembra {
namespace {

using Registration = VoiceRegistrationPhase;
using Transport = VoiceTransportPhase;
using Phase = VoiceConnectionPhase;

// Calls built here differ only in id, so an id is enough to tell which call a state holds.
VoiceCall callWithId(const QString& id) {
    return VoiceCall({.id = id, .number = u"1001"_qs, .name = u"1001"_qs, .initials = u"1"_qs});
}

TEST(VoiceStateTest, TheInitialStateIsNotConfigured) {
    // With nothing known, the network counts as available and each device choice is "system", so a
    // fresh state reports notConfigured rather than offline.
    const VoiceState initial;
    EXPECT_EQ(initial.connectionPhase(), Phase::notConfigured);
    EXPECT_TRUE(initial.networkAvailable());
    EXPECT_EQ(initial.selectedInputId(), u"system");
    EXPECT_EQ(initial.selectedOutputId(), u"system");
    EXPECT_EQ(initial.selectedCameraId(), u"system");
    EXPECT_EQ(initial.transferPhase(), VoiceTransferPhase::idle);
    EXPECT_FALSE(initial.currentCall().has_value());
    EXPECT_FALSE(initial.registrationRejected());
}

TEST(VoiceStateTest, ConnectionPhaseTakesTheFirstRuleThatApplies) {
    // Several rows set facts that compete, and the expected phase shows which one wins. Sleep
    // beats a working registration but not an idle one, which stays notConfigured. A missing
    // network beats a failure, and a failure beats recovering. Reordering the rules in
    // connectionPhase breaks these rows first.
    const struct {
        const char* what;
        VoiceState::Fields state;
        Phase phase;
    } cases[] = {
        {"idle but recovering", {.recovering = true}, Phase::reconnecting},
        {"idle and asleep", {.sleeping = true}, Phase::notConfigured},
        {"asleep while registered",
         {.registration = Registration::registered,
          .transport = Transport::connected,
          .sleeping = true},
         Phase::suspended},
        {"no network after a failure",
         {.registration = Registration::failed, .networkAvailable = false},
         Phase::offline},
        {"failed", {.registration = Registration::failed, .recovering = true}, Phase::failed},
        {"registered and connected",
         {.registration = Registration::registered, .transport = Transport::connected},
         Phase::registered},
        {"registered, transport lost",
         {.registration = Registration::registered, .transport = Transport::disconnected},
         Phase::reconnecting},
        {"registered but stale",
         {.registration = Registration::registered,
          .transport = Transport::connected,
          .connectionStale = true},
         Phase::reconnecting},
        {"stale while registering",
         {.registration = Registration::connecting, .connectionStale = true},
         Phase::reconnecting},
        {"registering", {.registration = Registration::connecting}, Phase::connecting},
        {"unregistered, transport connecting",
         {.registration = Registration::unregistered, .transport = Transport::connecting},
         Phase::connecting},
        {"unregistered, transport down",
         {.registration = Registration::unregistered, .transport = Transport::disconnected},
         Phase::offline},
    };
    for (const auto& c : cases) {
        // The row's text is printed on failure, since the phases alone would not identify it.
        EXPECT_EQ(VoiceState(c.state).connectionPhase(), c.phase) << c.what;
    }
}

TEST(VoiceStateTest, TheConnectionIsUsableOnlyWhenEveryConditionHolds) {
    // The baseline sets two fields and leaves the others at their defaults. It is checked first,
    // so that a later false can be put down to the one field that was broken.
    const VoiceState::Fields usable{.registration = Registration::registered,
                                    .transport = Transport::connected};
    EXPECT_TRUE(VoiceState(usable).connectionUsable());
    // std::function gives the differing lambda types one common type, so that they can share an
    // array.
    const std::pair<const char*, std::function<void(VoiceState::Fields&)>> breaks[] = {
        {"registering", [](auto& f) { f.registration = Registration::connecting; }},
        {"transport connecting", [](auto& f) { f.transport = Transport::connecting; }},
        {"offline", [](auto& f) { f.networkAvailable = false; }},
        {"asleep", [](auto& f) { f.sleeping = true; }},
        {"stale", [](auto& f) { f.connectionStale = true; }},
    };
    for (const auto& [what, breakIt] : breaks) {
        // Starts again from the usable fields each time, so the breaks do not add up and each
        // condition is tested alone.
        VoiceState::Fields fields = usable;
        breakIt(fields);
        EXPECT_FALSE(VoiceState(fields).connectionUsable()) << what;
    }
}

TEST(VoiceStateTest, RegistrationIsRejectedOnlyForAFailureWithAnAuthorisationStatus) {
    // Both parts are needed. A failure with 401, 403 or 404 counts as rejected, a failure with 408
    // or without a status does not, and 401 on a registered state is ignored.
    const struct {
        Registration registration;
        std::optional<int> statusCode;
        bool rejected;
    } cases[] = {
        {Registration::failed, 401, true},           {Registration::failed, 403, true},
        {Registration::failed, 404, true},           {Registration::failed, 408, false},
        {Registration::failed, std::nullopt, false}, {Registration::registered, 401, false},
    };
    for (const auto& c : cases) {
        const VoiceState state(
            {.registration = c.registration, .registrationStatusCode = c.statusCode});
        // A missing status is printed as 0.
        EXPECT_EQ(state.registrationRejected(), c.rejected) << c.statusCode.value_or(0);
    }
}

TEST(VoiceStateTest, CopyWithReplacesGivenFieldsAndKeepsTheRest) {
    // Starts from a default state, so networkAvailable keeps its true value and connectionPhase
    // can reach registered from the two phases given here.
    const VoiceState state = VoiceState().copyWith({
        .registration = Registration::registered,
        .transport = Transport::connected,
        .audioInputs = QList<VoiceAudioDevice>{VoiceAudioDevice({u"mic"_qs, u"Microphone"_qs})},
        .selectedInputId = u"mic"_qs,
        .currentCall = callWithId(u"c1"_qs),
        .primaryCall = callWithId(u"c1"_qs),
        .error = u"Call failed."_qs,
    });
    EXPECT_EQ(state.connectionPhase(), Phase::registered);
    EXPECT_EQ(state.selectedInputId(), u"mic");
    EXPECT_EQ(state.audioInputs().size(), 1);
    EXPECT_EQ(state.currentCall()->id(), u"c1");
    EXPECT_EQ(state.error(), u"Call failed."_qs);

    const VoiceState pending = state.copyWith({.holdPending = true});
    EXPECT_TRUE(pending.holdPending());
    // Turning the flag on and off again must give back an equal state. This compares the whole
    // state, so a field lost in either copy would show here.
    EXPECT_EQ(pending.copyWith({.holdPending = false}), state);
}

TEST(VoiceStateTest, ClearFlagsResetTheirFieldAndWinOverAGivenValue) {
    // Fills each field that a clear flag can reset, because an already empty field would prove
    // nothing.
    const VoiceState full({.registration = Registration::failed,
                           .registrationError = u"Forbidden"_qs,
                           .registrationStatusCode = 403,
                           .currentCall = callWithId(u"c2"_qs),
                           .primaryCall = callWithId(u"c1"_qs),
                           .consultCall = callWithId(u"c2"_qs),
                           .transferPhase = VoiceTransferPhase::failed,
                           .activeTransferLeg = VoiceTransferLeg::consult,
                           .transferError = u"Transfer failed."_qs,
                           .error = u"Call failed."_qs});

    // Three fields receive a new value and a clear flag in the same call. The flag must win, so
    // "New error." never appears in the result.
    const VoiceState cleared = full.copyWith({.registrationError = u"Again"_qs,
                                              .currentCall = callWithId(u"c3"_qs),
                                              .error = u"New error."_qs,
                                              .clearRegistrationError = true,
                                              .clearCurrentCall = true,
                                              .clearPrimaryCall = true,
                                              .clearConsultCall = true,
                                              .clearActiveTransferLeg = true,
                                              .clearTransferError = true,
                                              .clearError = true});
    EXPECT_FALSE(cleared.registrationError().has_value());
    // No flag names the status code: clearRegistrationError removes the 403 together with its
    // text.
    EXPECT_FALSE(cleared.registrationStatusCode().has_value());
    EXPECT_FALSE(cleared.currentCall().has_value());
    EXPECT_FALSE(cleared.primaryCall().has_value());
    EXPECT_FALSE(cleared.consultCall().has_value());
    EXPECT_FALSE(cleared.activeTransferLeg().has_value());
    EXPECT_FALSE(cleared.transferError().has_value());
    EXPECT_FALSE(cleared.error().has_value());
    // Clearing the texts does not undo the failure. Both phases stay failed until a copy sets them
    // to something else.
    EXPECT_EQ(cleared.registration(), Registration::failed);
    EXPECT_EQ(cleared.transferPhase(), VoiceTransferPhase::failed);

    // One flag alone must leave its neighbours untouched, including the transfer error and the
    // registration status.
    const VoiceState onlyError = full.copyWith({.clearError = true});
    EXPECT_FALSE(onlyError.error().has_value());
    EXPECT_EQ(onlyError.registrationStatusCode(), 403);
    EXPECT_EQ(onlyError.transferError(), full.transferError());
    EXPECT_EQ(onlyError.currentCall(), full.currentCall());
}

TEST(VoiceConnectionPhaseTest, LabelsDifferOnlyWhenRegistered) {
    // The two texts agree for each phase but registered, where the label is "Registered" and the
    // availability is "Available".
    const struct {
        Phase phase;
        QString label;
        QString availability;
    } cases[] = {
        {Phase::notConfigured, u"Not configured"_qs, u"Not configured"_qs},
        {Phase::connecting, u"Connecting"_qs, u"Connecting"_qs},
        {Phase::registered, u"Registered"_qs, u"Available"_qs},
        {Phase::reconnecting, u"Reconnecting"_qs, u"Reconnecting"_qs},
        {Phase::offline, u"Offline"_qs, u"Offline"_qs},
        {Phase::suspended, u"Suspended"_qs, u"Suspended"_qs},
        {Phase::failed, u"Registration failed"_qs, u"Registration failed"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label(c.phase), c.label);
        EXPECT_EQ(availabilityLabel(c.phase), c.availability);
    }
}

}  // namespace
}  // namespace nembra
