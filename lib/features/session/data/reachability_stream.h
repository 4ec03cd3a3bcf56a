#pragma once

#include "lib/core/platform/network_availability.h"
#include "lib/features/session/data/connectivity_platform.h"

namespace nembra {

class AppLog;

// Whether any network connection exists, per subscriber: each subscription watches the
// platform on its own, asks it once for the current state, and reports true or false whenever
// the set of connection kinds changes. A change that arrives before the first answer wins over
// it. Platform failures are logged and never end the stream.
class ReachabilityStream final : public NetworkAvailability {
public:
    ReachabilityStream(ConnectivityPlatform& platform, AppLog& log);

    std::unique_ptr<Subscription> subscribe(
        std::function<void(bool available)> onReport,
        std::function<void(std::exception_ptr failure)> onError) override;

private:
    class Listener;

    ConnectivityPlatform& platform_;
    AppLog& log_;
};

}  // namespace nembra
