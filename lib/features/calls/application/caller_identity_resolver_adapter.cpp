/*
 * Passes the call controller's identity questions straight to the contacts resolver, which it
 * holds by reference and does not own, and turns the listener ids of that resolver into
 * subscription objects.
 */
#include "lib/features/calls/application/caller_identity_resolver_adapter.h"

#include "lib/features/contacts/application/caller_identity_resolver.h"

namespace nembra {

CallerIdentityResolverAdapter::CallerIdentityResolverAdapter(CallerIdentityResolver& resolver)
    : resolver_(resolver) {}

CallerIdentity CallerIdentityResolverAdapter::display(const QString& number,
                                                      const QString& callName) const {
    return resolver_.display(number, callName);
}

QCoro::Task<> CallerIdentityResolverAdapter::resolve(QString number) {
    return resolver_.resolve(std::move(number));
}

ListenerSubscription CallerIdentityResolverAdapter::addChangeListener(
    std::function<void()> listener) {
    const auto id = resolver_.addListener(std::move(listener));
    // Captures the resolver and not this adapter, so removal still works after the adapter is
    // gone.
    return ListenerSubscription([&resolver = resolver_, id] { resolver.removeListener(id); });
}

}  // namespace nembra
