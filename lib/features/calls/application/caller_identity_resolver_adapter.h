#pragma once

#include "lib/features/calls/application/caller_identity_lookup.h"

namespace nembra {

class CallerIdentityResolver;

// The session's caller identity resolver as the call controller holds it. A
// subscription it hands out must end before the resolver goes.
class CallerIdentityResolverAdapter final : public CallerIdentityLookup {
public:
    explicit CallerIdentityResolverAdapter(CallerIdentityResolver& resolver);

    CallerIdentity display(const QString& number, const QString& callName) const override;
    [[nodiscard]] QCoro::Task<> resolve(QString number) override;
    ListenerSubscription addChangeListener(std::function<void()> listener) override;

private:
    CallerIdentityResolver& resolver_;
};

}  // namespace nembra
