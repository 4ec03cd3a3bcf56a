#pragma once

#include "lib/core/observe/listener_list.h"
#include "lib/core/platform/method_channel.h"
#include "lib/features/session/domain/desktop_power_event.h"

namespace nembra {

// Sleep and wake as the host announces them on "nembra.desktop/power_events" ("willSleep",
// "didWake"). Events reach the listeners inside the channel's handler.
class MethodChannelDesktopPowerEventSource final : public DesktopPowerEventSource {
public:
    explicit MethodChannelDesktopPowerEventSource(ChannelMessenger messenger);
    ~MethodChannelDesktopPowerEventSource() override;

    // The first call installs the handler; later calls do nothing.
    [[nodiscard]] QCoro::Task<> initialize() override;
    std::unique_ptr<Subscription> subscribe(Listener listener) override;
    // Removes the handler and ends the stream, once initialised.
    void dispose() override;

    bool isInitialized() const { return initialized_; }

private:
    class Handle;

    MethodChannel channel_;
    bool initialized_ = false;
    ListenerList<DesktopPowerEvent> listeners_;
};

}  // namespace nembra
