/*
 * Keeps the phone's registration, transport, call and transfer data in one value and derives the
 * connection's status from it. Updates go through copyWith, which edits a copy of the fields and
 * wraps it in a new VoiceState, so a snapshot already handed out does not change. The derived
 * answers are computed from the fields on each call, so they cannot go out of date.
 */
#include "lib/features/voice/domain/voice_state.h"

#include <utility>

#include "lib/features/voice/domain/record_changes.h"

namespace nembra {
namespace {

template <typename T>
void clearIf(bool flag, std::optional<T>& field) {
    if (flag) {
        field.reset();
    }
}

}  // namespace

VoiceState::VoiceState() : VoiceState(Fields{}) {}

VoiceState::VoiceState(Fields fields) : fields_(std::move(fields)) {}

// True exactly when connectionPhase() returns registered, so a condition added to one belongs in
// the other too.
bool VoiceState::connectionUsable() const {
    const Fields& s = fields_;
    return s.registration == VoiceRegistrationPhase::registered &&
           s.transport == VoiceTransportPhase::connected && s.networkAvailable && !s.sleeping &&
           !s.connectionStale;
}

// The first matching test wins, so their order sets the priority: a sleeping phone without a
// network shows suspended, not offline.
VoiceConnectionPhase VoiceState::connectionPhase() const {
    const Fields& s = fields_;
    // Idle during a recovery falls through and, awake and online, ends as reconnecting.
    if (s.registration == VoiceRegistrationPhase::idle && !s.recovering) {
        return VoiceConnectionPhase::notConfigured;
    }
    if (s.sleeping) {
        return VoiceConnectionPhase::suspended;
    }
    if (!s.networkAvailable) {
        return VoiceConnectionPhase::offline;
    }
    // Tested before the stale and recovering flags, so a failed registration shows even while a
    // recovery runs.
    if (s.registration == VoiceRegistrationPhase::failed) {
        return VoiceConnectionPhase::failed;
    }
    const bool registered = s.registration == VoiceRegistrationPhase::registered;
    if (registered && s.transport == VoiceTransportPhase::connected && !s.connectionStale) {
        return VoiceConnectionPhase::registered;
    }
    // A registered phone whose transport is disconnected lands here.
    if (s.connectionStale || s.recovering || registered) {
        return VoiceConnectionPhase::reconnecting;
    }
    if (s.registration == VoiceRegistrationPhase::connecting ||
        s.transport == VoiceTransportPhase::connecting) {
        return VoiceConnectionPhase::connecting;
    }
    // Reached when the phone is unregistered and the transport is not connecting.
    return VoiceConnectionPhase::offline;
}

bool VoiceState::registrationRejected() const {
    if (fields_.registration != VoiceRegistrationPhase::failed) {
        return false;
    }
    const std::optional<int>& code = fields_.registrationStatusCode;
    // An empty optional equals no number, so a failure without a status code, like one with 503,
    // is not a rejection.
    return code == 401 || code == 403 || code == 404;
}

VoiceState VoiceState::copyWith(const Changes& changes) const {
    Fields copy = fields_;
    replaceIfGiven(copy.registration, changes.registration);
    replaceIfGiven(copy.transport, changes.transport);
    replaceIfGiven(copy.networkAvailable, changes.networkAvailable);
    replaceIfGiven(copy.sleeping, changes.sleeping);
    replaceIfGiven(copy.connectionStale, changes.connectionStale);
    replaceIfGiven(copy.recovering, changes.recovering);
    replaceIfGiven(copy.registrationError, changes.registrationError);
    replaceIfGiven(copy.registrationStatusCode, changes.registrationStatusCode);
    replaceIfGiven(copy.audioInputs, changes.audioInputs);
    replaceIfGiven(copy.audioOutputs, changes.audioOutputs);
    replaceIfGiven(copy.videoInputs, changes.videoInputs);
    replaceIfGiven(copy.selectedInputId, changes.selectedInputId);
    replaceIfGiven(copy.selectedOutputId, changes.selectedOutputId);
    replaceIfGiven(copy.currentCall, changes.currentCall);
    replaceIfGiven(copy.primaryCall, changes.primaryCall);
    replaceIfGiven(copy.consultCall, changes.consultCall);
    replaceIfGiven(copy.transferPhase, changes.transferPhase);
    replaceIfGiven(copy.activeTransferLeg, changes.activeTransferLeg);
    replaceIfGiven(copy.transferError, changes.transferError);
    replaceIfGiven(copy.holdPending, changes.holdPending);
    replaceIfGiven(copy.error, changes.error);

    // The clears must stay below the replacements for a flag to win: error = "x" together with
    // clearError ends as none.
    clearIf(changes.clearRegistrationError, copy.registrationError);
    clearIf(changes.clearRegistrationError, copy.registrationStatusCode);
    clearIf(changes.clearCurrentCall, copy.currentCall);
    clearIf(changes.clearPrimaryCall, copy.primaryCall);
    clearIf(changes.clearConsultCall, copy.consultCall);
    clearIf(changes.clearActiveTransferLeg, copy.activeTransferLeg);
    clearIf(changes.clearTransferError, copy.transferError);
    clearIf(changes.clearError, copy.error);
    return VoiceState(std::move(copy));
}

}  // namespace nembra
