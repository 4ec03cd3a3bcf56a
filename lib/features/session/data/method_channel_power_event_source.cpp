#include "lib/features/session/data/method_channel_power_event_source.h"

#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_responder.h"

namespace nembra {

class MethodChannelDesktopPowerEventSource::Handle final : public Subscription {
public:
    Handle(std::weak_ptr<Listeners> listeners, int id)
        : listeners_(std::move(listeners)), id_(id) {}
    ~Handle() override {
        if (const auto listeners = listeners_.lock()) {
            listeners->byId.erase(id_);
        }
    }

private:
    std::weak_ptr<Listeners> listeners_;
    int id_;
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
            deliver(DesktopPowerEvent::willSleep);
        } else if (call.method == QLatin1String("didWake")) {
            deliver(DesktopPowerEvent::didWake);
        }
        responder.success();
    });
    co_return;
}

std::unique_ptr<DesktopPowerEventSource::Subscription>
MethodChannelDesktopPowerEventSource::subscribe(Listener listener) {
    const int id = ++listeners_->lastId;
    listeners_->byId.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return std::make_unique<Handle>(listeners_, id);
}

void MethodChannelDesktopPowerEventSource::dispose() {
    if (!initialized_) {
        return;
    }
    initialized_ = false;
    channel_.removeHandler();
    closed_ = true;
    listeners_->byId.clear();
}

void MethodChannelDesktopPowerEventSource::deliver(DesktopPowerEvent event) {
    if (closed_) {
        return;
    }
    const auto snapshot = listeners_->byId;
    for (const auto& [id, listener] : snapshot) {
        if (listeners_->byId.count(id) > 0) {
            (*listener)(event);
        }
    }
}

}  // namespace nembra
