#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace nembra {

// Whether the machine has a network connection, as a stream of reports: each subscription gets
// the result of a first probe, then one report each time the set of active connection kinds
// changes (Wi-Fi to Ethernet gives a second true). A report is delivered on the event loop.
class NetworkAvailability {
public:
    // Ends the reports to one subscriber when destroyed.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~NetworkAvailability() = default;

    [[nodiscard]] virtual std::unique_ptr<Subscription> subscribe(
        std::function<void(bool available)> onReport,
        std::function<void(std::exception_ptr failure)> onError) = 0;
};

}  // namespace nembra
