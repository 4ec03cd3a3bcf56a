/*
 * Passes the host's sleep and wake calls on to subscribers as typed events. initialize installs
 * one channel handler, which translates the method name and notifies the shared listener list
 * before it answers the host. dispose removes that handler first and then closes the list, so no
 * event arrives at a closed list.
 */
#include "lib/features/session/data/method_channel_power_event_source.h"

#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_responder.h"

namespace nembra {

class MethodChannelDesktopPowerEventSource::Handle final : public Subscription {
public:
    // Owns the list's subscription for as long as the subscriber keeps the handle.
    explicit Handle(ListenerSubscription subscription) : subscription_(std::move(subscription)) {}

private:
    ListenerSubscription subscription_;
};

MethodChannelDesktopPowerEventSource::MethodChannelDesktopPowerEventSource(
    ChannelMessenger messenger)
    : channel_(std::move(messenger), HostChannelNames::powerEvents) {}

MethodChannelDesktopPowerEventSource::~MethodChannelDesktopPowerEventSource() = default;

QCoro::Task<> MethodChannelDesktopPowerEventSource::initialize() {
    if (initialized_) {
        co_return;
    }
    initialized_ = true;
    channel_.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
        if (call.method == QLatin1String("willSleep")) {
            listeners_.notify(DesktopPowerEvent::willSleep);
        } else if (call.method == QLatin1String("didWake")) {
            listeners_.notify(DesktopPowerEvent::didWake);
        }
        // Unknown method names are answered with success too, though no listener hears of them.
        responder.success();
    });
    co_return;
}

std::unique_ptr<DesktopPowerEventSource::Subscription>
MethodChannelDesktopPowerEventSource::subscribe(Listener listener) {
    return std::make_unique<Handle>(listeners_.add(std::move(listener)));
}

void MethodChannelDesktopPowerEventSource::dispose() {
    if (!initialized_) {
        return;
    }
    initialized_ = false;
    channel_.removeHandler();
    listeners_.close();
}

}  // namespace nembra
