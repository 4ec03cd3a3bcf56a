#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "lib/core/observe/listener_list.h"
#include "lib/features/contacts/domain/caller_identity.h"

namespace nembra {

// What the call controller needs of the caller identity resolver: who a number is now, a
// lookup that fills in the answer later, and a word when an answer came in.
class CallerIdentityLookup {
public:
    virtual ~CallerIdentityLookup() = default;

    // Never empty-handed: the call's own name, else the number, else "Unknown".
    virtual CallerIdentity display(const QString& number, const QString& callName) const = 0;
    // Starts or joins a lookup; never fails. Its answer comes through the change listeners.
    [[nodiscard]] virtual QCoro::Task<> resolve(QString number) = 0;
    [[nodiscard]] virtual ListenerSubscription addChangeListener(
        std::function<void()> listener) = 0;
};

}  // namespace nembra
