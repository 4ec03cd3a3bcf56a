/*
 * Adapts VoiceConnectionSupervisor to the VoiceSupervision interface by forwarding each call
 * unchanged. Callers get it from makeConnectionSupervision as an interface pointer, so they need
 * not include the supervisor's own header.
 */
#include "lib/features/session/application/connection_supervision.h"

#include "lib/features/voice/application/voice_connection_supervisor.h"

namespace nembra {

namespace {

class ConnectionSupervision final : public VoiceSupervision {
public:
    // The five services are passed on by reference; this class owns none of them.
    ConnectionSupervision(VoiceService& voiceService, NetworkAvailability& network, Clock& clock,
                          TimerSource& timers, AppLog& log)
        : supervisor_(voiceService, network, clock, timers, log) {}

    void start() override { supervisor_.start(); }
    void stop() override { supervisor_.stop(); }
    void reevaluate() override { supervisor_.reevaluate(); }
    void handleSleep() override { supervisor_.handleSleep(); }
    void handleWake() override { supervisor_.handleWake(); }
    void dispose() override { supervisor_.dispose(); }

private:
    // Held by value, so it is built and destroyed with the adapter. The adapter adds no dispose
    // call on destruction; its owner has to make that call.
    VoiceConnectionSupervisor supervisor_;
};

}  // namespace

std::unique_ptr<VoiceSupervision> makeConnectionSupervision(VoiceService& voiceService,
                                                            NetworkAvailability& network,
                                                            Clock& clock, TimerSource& timers,
                                                            AppLog& log) {
    return std::make_unique<ConnectionSupervision>(voiceService, network, clock, timers, log);
}

}  // namespace nembra
