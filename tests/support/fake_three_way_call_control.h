/*
 * Lets tests put a three-way call into a given state and see what its user asks for. Getters read
 * straight from fields, and the actions only count, so calling begin() does not move the phase;
 * the test does that with change().
 */
#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "lib/features/calls/application/three_way_call_control.h"

namespace nembra::testing {

// A three-way controller whose fields the test sets; `change` applies them and tells the
// listeners. It counts begin, end all and the set-up retries.
class FakeThreeWayCallControl final : public ThreeWayCallControl {
public:
    // The defaults describe an idle controller that is ready but cannot begin yet, so a test sets
    // canBegin to allow a call.
    struct Fields {
        ThreeWayPhase phase = ThreeWayPhase::idle;
        ThreeWayReadiness readiness = ThreeWayReadiness::ready;
        std::optional<QString> readinessMessage;
        bool working = false;
        std::optional<QString> error;
        bool canBegin = false;
        int participantCount = 0;
    };

    Fields fields;
    int begins = 0;
    int endAlls = 0;
    int retries = 0;

    void change(const Fields& next) {
        // Assigned before notifying, so listeners that call the getters see the new values.
        // Writing to fields directly changes the getters without telling anyone.
        fields = next;
        listeners_.notify();
    }
    bool hasListeners() const { return !listeners_.empty(); }

    ThreeWayPhase phase() const override { return fields.phase; }
    ThreeWayReadiness readiness() const override { return fields.readiness; }
    std::optional<QString> readinessMessage() const override { return fields.readinessMessage; }
    bool working() const override { return fields.working; }
    std::optional<QString> error() const override { return fields.error; }
    bool canBegin() const override { return fields.canBegin; }
    int participantCount() const override { return fields.participantCount; }
    QCoro::Task<> begin() override {
        // QCoro tasks start at once, so the count rises on the call itself, even before the task
        // is awaited.
        ++begins;
        co_return;
    }
    QCoro::Task<> endAll() override {
        ++endAlls;
        co_return;
    }
    QCoro::Task<> retryProvisioning() override {
        ++retries;
        co_return;
    }
    ListenerSubscription addChangeListener(std::function<void()> listener) override {
        return listeners_.add(std::move(listener));
    }

private:
    ListenerList<> listeners_;
};

}  // namespace nembra::testing
