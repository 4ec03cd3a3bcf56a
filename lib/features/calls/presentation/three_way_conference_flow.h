#pragma once

#include "lib/features/calls/presentation/conference_flow.h"

namespace nembra {

class AppLog;
class ThreeWayController;

// The conference panel's view of the session's three-way controller; its requests run on
// without the panel waiting, their failures logged.
class ThreeWayConferenceFlow final : public ConferenceFlow {
public:
    ThreeWayConferenceFlow(ThreeWayController& controller, AppLog& log);

    ThreeWayPhase phase() const override;
    bool working() const override;
    std::optional<QString> error() const override;
    std::optional<QString> removingParticipant() const override;
    std::optional<VoiceCall> original() const override;
    std::optional<VoiceCall> consultation() const override;
    std::optional<ThreeWayOperation> operation() const override;
    bool canCancel() const override;
    bool canMerge() const override;

    void dial(const QString& number, std::optional<QString> name) override;
    void merge() override;
    void cancel() override;
    void endAll() override;
    void removeParticipant(const ThreeWayParticipant& participant) override;
    void retryProvisioning() override;

private:
    ThreeWayController& controller_;
    AppLog& log_;
};

}  // namespace nembra
