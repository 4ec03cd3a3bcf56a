#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace nembra {

enum class DesktopPowerEvent {
    willSleep,  // the machine is about to sleep
    didWake,    // the machine woke
};

// Where sleep and wake events come from. Listeners are told synchronously, in the order they
// subscribed; a subscription ends when its handle is destroyed.
class DesktopPowerEventSource {
public:
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    using Listener = std::function<void(DesktopPowerEvent)>;

    virtual ~DesktopPowerEventSource() = default;

    [[nodiscard]] virtual QCoro::Task<> initialize() = 0;
    [[nodiscard]] virtual std::unique_ptr<Subscription> subscribe(Listener listener) = 0;
    // No event is delivered afterwards.
    virtual void dispose() = 0;
};

}  // namespace nembra
