/*
 * Holds one published voice state and an optional bridge call, and changes them synchronously
 * inside each scripted operation. An operation first appends its name to `calls`, then usually
 * goes through update(), which replaces the state and tells the listeners before the result is
 * returned. A full merge runs prepareConference, startConsultTransfer, answerConsultation,
 * joinConferenceBridge, a refer of each leg, then finishConferenceMerge; the later steps build on
 * the calls the earlier ones put in the state.
 */
#pragma once

#include <QStringList>
#include <functional>
#include <map>

#include "lib/features/voice/application/three_way_telephony.h"

namespace nembra::testing {

// The voice service's conference hand-over, scripted: a registered phone with one active call
// to "bob" at the start. Each operation is recorded by name and changes the published state the
// way the real service does; the results come from the public fields.
class FakeThreeWayTelephony final : public ThreeWayTelephony {
public:
    bool holdSucceeds = true;
    bool consultStarts = true;
    std::optional<QString> bridgeCallId = QStringLiteral("bridge-call-1@pbx");
    bool restoreSucceeds = true;
    // The outcome of a REFER of the leg; accepted unless a test says otherwise.
    std::function<ThreeWayTransferResult(ConferenceLeg)> onRefer = [](ConferenceLeg) {
        return ThreeWayTransferResult::acceptedResult();
    };
    QStringList calls;

    FakeThreeWayTelephony() { restart(); }

    // Back to one active call to "bob", keeping the listeners.
    void restart() {
        const VoiceCall bob = call(QStringLiteral("bob"), VoiceCallPhase::active);
        voice_ = VoiceState({.registration = VoiceRegistrationPhase::registered,
                             .transport = VoiceTransportPhase::connected,
                             .currentCall = bob,
                             .primaryCall = bob});
        // Only the bridge and the two flags below are reset; `bridgeCallId`, `restoreSucceeds`,
        // `onRefer` and `calls` keep what the test left in them.
        bridge_.reset();
        holdSucceeds = true;
        consultStarts = true;
        notifyListeners();
    }

    static VoiceCall call(const QString& id, VoiceCallPhase phase) {
        return VoiceCall({.id = id, .phase = phase, .number = id, .name = id});
    }

    void update(const VoiceState::Changes& changes) {
        // The new state is in place before listeners run, so a listener reading state() sees the
        // change it is told about.
        voice_ = voice_.copyWith(changes);
        notifyListeners();
    }
    // The added caller answers.
    void answerConsultation() {
        const VoiceCall carol = call(QStringLiteral("carol"), VoiceCallPhase::active);
        update({.currentCall = carol,
                .consultCall = carol,
                .transferPhase = VoiceTransferPhase::consultConnected});
    }
    void hangUpConsultation() {
        // `currentCall` is not among the changes, so moving back to the original is left to the
        // code under test.
        update({.transferPhase = VoiceTransferPhase::idle, .clearConsultCall = true});
    }
    void hangUpOriginal() { update({.clearPrimaryCall = true}); }

    const VoiceState& state() const override { return voice_; }
    std::optional<VoiceCall> conferenceBridge() const override { return bridge_; }

    ListenerId addChangeListener(std::function<void()> listener) override {
        // Ids count up and are not reused, so a stale id cannot remove a later listener.
        listeners_.emplace(nextListener_, std::move(listener));
        return nextListener_++;
    }
    void removeChangeListener(ListenerId id) override { listeners_.erase(id); }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    // QCoro tasks start when called and nothing here suspends, so listeners have already run when
    // the caller receives the task. A failed hold leaves the state untouched.
    QCoro::Task<bool> prepareConference() override {
        calls.append(QStringLiteral("prepareConference"));
        if (holdSucceeds) {
            const VoiceCall held = call(QStringLiteral("bob"), VoiceCallPhase::held);
            update({.currentCall = held, .primaryCall = held});
        }
        co_return holdSucceeds;
    }
    QCoro::Task<bool> startConsultTransfer(QString target, std::optional<QString>) override {
        calls.append(QStringLiteral("startConsultTransfer ") + target);
        if (consultStarts) {
            // The added call is "carol" whatever the target; the target shows only in `calls`.
            const VoiceCall carol = call(QStringLiteral("carol"), VoiceCallPhase::connecting);
            update({.currentCall = carol,
                    .consultCall = carol,
                    .transferPhase = VoiceTransferPhase::dialingConsult});
        }
        co_return consultStarts;
    }
    QCoro::Task<std::optional<QString>> joinConferenceBridge(QString bridgeUri) override {
        calls.append(QStringLiteral("joinConferenceBridge ") + bridgeUri);
        if (bridgeCallId) {
            // Listeners are not told here, and the bridge becomes `currentCall` only in
            // finishConferenceMerge. Its id is "bridge", not the `bridgeCallId` that is returned.
            bridge_ = call(QStringLiteral("bridge"), VoiceCallPhase::active);
        }
        co_return std::optional<QString>(bridgeCallId);
    }
    QCoro::Task<ThreeWayTransferResult> referConferenceLeg(ConferenceLeg leg,
                                                           QString bridgeUri) override {
        calls.append((leg == ConferenceLeg::original ? QStringLiteral("refer original ")
                                                     : QStringLiteral("refer consultation ")) +
                     bridgeUri);
        // The refer changes no state itself; `onRefer` runs after the recording and may call
        // hangUpOriginal() or hangUpConsultation() to script a leg leaving.
        co_return onRefer(leg);
    }
    void releaseTransferredConsultation() override {
        calls.append(QStringLiteral("releaseTransferredConsultation"));
        update({.transferPhase = VoiceTransferPhase::idle, .clearConsultCall = true});
    }
    void finishConferenceMerge() override {
        calls.append(QStringLiteral("finishConferenceMerge"));
        // Needs an earlier successful join, as `bridge_` supplies the new current call. It is not
        // reset, so conferenceBridge() goes on reporting it.
        update({.currentCall = bridge_,
                .transferPhase = VoiceTransferPhase::idle,
                .clearPrimaryCall = true,
                .clearConsultCall = true});
    }
    QCoro::Task<bool> restoreConferenceOriginal() override {
        calls.append(QStringLiteral("restoreConferenceOriginal"));
        bridge_.reset();
        // Without an original call there is nothing to resume, so even a true `restoreSucceeds`
        // then gives false.
        if (voice_.primaryCall() && restoreSucceeds) {
            const VoiceCall bob = call(QStringLiteral("bob"), VoiceCallPhase::active);
            update({.currentCall = bob,
                    .primaryCall = bob,
                    .transferPhase = VoiceTransferPhase::idle,
                    .clearConsultCall = true});
        } else {
            update({.transferPhase = VoiceTransferPhase::idle, .clearConsultCall = true});
        }
        // Read again after the listeners ran: one that hangs up the original during the update
        // turns the result to false.
        co_return voice_.primaryCall().has_value() && restoreSucceeds;
    }
    void preserveConferenceSurvivor() override {
        calls.append(QStringLiteral("preserveConferenceSurvivor"));
        bridge_.reset();
        // The original wins when both calls exist. After hangUpOriginal() with carol answered,
        // carol is taken and becomes both current and primary, while the consult slot is emptied.
        const std::optional<VoiceCall> survivor =
            voice_.primaryCall() ? voice_.primaryCall() : voice_.consultCall();
        VoiceState::Changes changes{.transferPhase = VoiceTransferPhase::idle,
                                    .clearConsultCall = true};
        if (survivor) {
            changes.currentCall = survivor;
            changes.primaryCall = survivor;
        } else {
            changes.clearCurrentCall = true;
            changes.clearPrimaryCall = true;
        }
        update(changes);
    }
    void abandonConferenceBridge() override {
        calls.append(QStringLiteral("abandonConferenceBridge"));
        bridge_.reset();
        // The bridge lies outside `voice_`, so there is no state change to go through update() and
        // listeners are told directly.
        notifyListeners();
    }
    void endConference() override {
        calls.append(QStringLiteral("endConference"));
        bridge_.reset();
        update({.transferPhase = VoiceTransferPhase::idle,
                .clearCurrentCall = true,
                .clearPrimaryCall = true,
                .clearConsultCall = true});
    }

private:
    void notifyListeners() {
        // Iterates over a copy because a listener may add or remove listeners. One removed during
        // the round is still called in it; one added waits for the next.
        const auto listeners = listeners_;
        for (const auto& [id, listener] : listeners) {
            listener();
        }
    }

    VoiceState voice_;
    std::optional<VoiceCall> bridge_;
    ListenerId nextListener_ = 1;
    std::map<ListenerId, std::function<void()>> listeners_;
};

}  // namespace nembra::testing
