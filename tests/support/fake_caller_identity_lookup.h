/*
 * Answers caller names from a table that the test fills, and keeps asking for a number apart from
 * knowing it. Resolving a number just notes it; what is displayed for it changes once the test has
 * taught an identity. Numbers are matched as exact text.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>

#include "lib/features/calls/application/caller_identity_lookup.h"

namespace nembra::testing {

// A caller identity resolver that knows the identities the test taught it. `resolve` records
// the number; `learn` plays a finished lookup and tells the listeners.
class FakeCallerIdentityLookup final : public CallerIdentityLookup {
public:
    QStringList resolved;

    void learn(const QString& number, CallerIdentity identity) {
        // Stored before the notification, so a listener that calls display at once gets the new
        // identity.
        known_.insert(number, std::move(identity));
        listeners_.notify();
    }
    bool hasListeners() const { return !listeners_.empty(); }

    CallerIdentity display(const QString& number, const QString& callName) const override {
        if (const auto found = known_.constFind(number); found != known_.constEnd()) {
            return *found;
        }
        // The trimmed call name wins, then the number with its spacing kept. A blank name with
        // number "100" gives "100".
        const QString name = !callName.trimmed().isEmpty() ? callName.trimmed()
                             : !number.trimmed().isEmpty() ? number
                                                           : QStringLiteral("Unknown");
        return CallerIdentity{.name = name, .source = CallerIdentitySource::call};
    }
    QCoro::Task<> resolve(QString number) override {
        resolved.append(number);
        co_return;
    }
    ListenerSubscription addChangeListener(std::function<void()> listener) override {
        return listeners_.add(std::move(listener));
    }

private:
    QHash<QString, CallerIdentity> known_;
    ListenerList<> listeners_;
};

}  // namespace nembra::testing
