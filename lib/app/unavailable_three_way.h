/*
 * Inert implementations of the two three-way calling interfaces, which callers can use like
 * working ones. Queries answer with constants and commands do nothing. Neither class holds state,
 * so the phase stays idle whatever is called and in whatever order.
 */
#pragma once

#include "lib/features/calls/application/three_way_call_control.h"
#include "lib/features/calls/presentation/conference_flow.h"

namespace nembra {

// Three-way calling where the deployment names no conference backend: never ready, never
// started, nothing to show.
class UnavailableThreeWayCall final : public ThreeWayCallControl {
public:
    ThreeWayPhase phase() const override { return ThreeWayPhase::idle; }
    ThreeWayReadiness readiness() const override { return ThreeWayReadiness::unavailable; }
    std::optional<QString> readinessMessage() const override { return std::nullopt; }
    int participantCount() const override { return 0; }
    bool working() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    bool canBegin() const override { return false; }
    // Finishes without waiting for anything, so a caller that awaits it carries on with no
    // exception and finds the phase still idle.
    [[nodiscard]] QCoro::Task<> begin() override { co_return; }
    [[nodiscard]] QCoro::Task<> endAll() override { co_return; }
    [[nodiscard]] QCoro::Task<> retryProvisioning() override { co_return; }
    // The callback is dropped, not stored: no state here can change, so there is never anything to
    // announce.
    ListenerSubscription addChangeListener(std::function<void()>) override { return {}; }
};

// Gives the same idle phase, no work and no error as UnavailableThreeWayCall, so the two never
// disagree.
class UnavailableConferenceFlow final : public ConferenceFlow {
public:
    ThreeWayPhase phase() const override { return ThreeWayPhase::idle; }
    bool working() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<QString> removingParticipant() const override { return std::nullopt; }
    std::optional<VoiceCall> original() const override { return std::nullopt; }
    std::optional<VoiceCall> consultation() const override { return std::nullopt; }
    std::optional<ThreeWayOperation> operation() const override { return std::nullopt; }
    bool canCancel() const override { return false; }
    bool canMerge() const override { return false; }
    // Both arguments are ignored, and original() and consultation() stay empty afterwards.
    void dial(const QString&, std::optional<QString>) override {}
    void merge() override {}
    void cancel() override {}
    void endAll() override {}
    void removeParticipant(const ThreeWayParticipant&) override {}
    void retryProvisioning() override {}
};

}  // namespace nembra
