#pragma once

#include "lib/features/session/data/connectivity_platform.h"

namespace nembra {

// Connectivity from Qt's network information. It loads the "glib" backend, which needs no
// system bus, or else any backend that reports reachability; without one, every probe fails and
// no change is ever reported.
class QtConnectivityPlatform final : public ConnectivityPlatform {
public:
    QtConnectivityPlatform();

    std::unique_ptr<Subscription> watch(std::function<void(const Kinds&)> onChange,
                                        std::function<void(std::exception_ptr)> onError) override;
    void probe(std::function<void(const Kinds&)> onAnswer,
               std::function<void(std::exception_ptr)> onFailure) override;

private:
    bool loaded_ = false;
};

}  // namespace nembra
