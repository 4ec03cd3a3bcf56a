/*
 * Answers the conference panel's questions from public fields and writes each request down as
 * text. A request changes none of those fields: after "merge" the phase stays as it was until the
 * test sets the next one. There are no listeners here, so setting a field tells nobody.
 */
#pragma once

#include <QStringList>

#include "lib/features/calls/presentation/conference_flow.h"

namespace nembra::testing {

// A three-way flow whose state the test sets; requests are recorded as "dial <number> <name>",
// "merge", "cancel", "endAll", "remove <id>" and "retry".
class FakeConferenceFlow final : public ConferenceFlow {
public:
    ThreeWayPhase phase() const override { return phaseValue; }
    bool working() const override { return isWorking; }
    std::optional<QString> error() const override { return errorText; }
    std::optional<QString> removingParticipant() const override { return removing; }
    std::optional<VoiceCall> original() const override { return originalCall; }
    std::optional<VoiceCall> consultation() const override { return consultationCall; }
    std::optional<ThreeWayOperation> operation() const override { return operationValue; }
    bool canCancel() const override { return cancellable; }
    bool canMerge() const override { return mergeable; }

    void dial(const QString& number, std::optional<QString> name) override {
        // Both values are filled in one pass, so a "%2" inside the number is kept as text. Without
        // a name the entry ends in a space: "dial 201 ".
        requests.append(QStringLiteral("dial %1 %2").arg(number, name.value_or(QString())));
    }
    void merge() override { requests.append(QStringLiteral("merge")); }
    void cancel() override { requests.append(QStringLiteral("cancel")); }
    void endAll() override { requests.append(QStringLiteral("endAll")); }
    void removeParticipant(const ThreeWayParticipant& participant) override {
        // A participant without an id is recorded as "remove " with nothing after it.
        requests.append(QStringLiteral("remove ") + participant.id.value_or(QString()));
    }
    void retryProvisioning() override { requests.append(QStringLiteral("retry")); }

    ThreeWayPhase phaseValue = ThreeWayPhase::idle;
    bool isWorking = false;
    std::optional<QString> errorText;
    std::optional<QString> removing;
    std::optional<VoiceCall> originalCall;
    std::optional<VoiceCall> consultationCall;
    std::optional<ThreeWayOperation> operationValue;
    // Independent of `phaseValue`; a test that needs cancelling or merging allowed must set these
    // as well.
    bool cancellable = false;
    bool mergeable = false;
    QStringList requests;
};

}  // namespace nembra::testing
