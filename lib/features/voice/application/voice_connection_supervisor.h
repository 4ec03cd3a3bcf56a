#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/platform/network_availability.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/voice/application/voice_service.h"

namespace nembra {

class AppLog;

// Keeps the user's SIP device registered without the user's help. It watches the voice state,
// the network, sleep and wake and a periodic liveness tick, decides when the connection can no
// longer be trusted, and asks the voice service for a fresh one, retrying after 1, 2, 4, 8, 15
// and then every 30 seconds until the registration is healthy. It never disturbs a call: a
// recovery needed during a call runs once the call is over. It gives up while the registrar
// rejects the credentials (401, 403, 404), while offline and while the machine sleeps.
//
// Event loop only. The voice service and the network stream must outlive the supervisor.
class VoiceConnectionSupervisor {
public:
    static constexpr std::array<std::chrono::milliseconds, 6> kRetryDelays{
        std::chrono::seconds(1), std::chrono::seconds(2),  std::chrono::seconds(4),
        std::chrono::seconds(8), std::chrono::seconds(15), std::chrono::seconds(30)};
    // After a wake or a network change.
    static constexpr std::chrono::seconds kWakeRecoveryDelay{1};
    // How long a connecting registration may take before it counts as failed.
    static constexpr std::chrono::seconds kRegistrationTimeout{12};
    static constexpr std::chrono::seconds kLivenessCheckInterval{10};
    // A gap this long between two liveness ticks means the machine slept.
    static constexpr std::chrono::seconds kSuspendGapThreshold{45};
    // A second wake this soon after a handled one is the same wake.
    static constexpr std::chrono::seconds kWakeRepeatWindow{2};

    VoiceConnectionSupervisor(VoiceService& voiceService, NetworkAvailability& network,
                              Clock& clock, TimerSource& timers, AppLog& log);
    ~VoiceConnectionSupervisor();

    VoiceConnectionSupervisor(const VoiceConnectionSupervisor&) = delete;
    VoiceConnectionSupervisor& operator=(const VoiceConnectionSupervisor&) = delete;

    void start();
    void stop();
    // Stops and lets go of the voice service and the network stream.
    void dispose();
    // The machine is about to sleep.
    void handleSleep();
    // The machine woke up.
    void handleWake();
    // One liveness tick; the timer calls it every 10 s while started.
    void checkLiveness();
    // Looks at the connection again now.
    void reevaluate();

    // For tests and the troubleshooting view.
    bool isStarted() const { return maintainConnection_; }
    int attempt() const { return attempt_; }
    bool recoveryPending() const { return recoveryTimer_ != nullptr; }
    bool watchdogPending() const { return registrationWatchdog_ != nullptr; }

private:
    bool healthy(const VoiceState& state) const;
    bool canRecover(const VoiceState& state) const;
    std::chrono::milliseconds nextRetryDelay() const;
    void evaluate();
    void logPhase(const VoiceState& state);
    void updateEnvironment(bool invalidate, std::optional<bool> networkAvailable = std::nullopt,
                           std::optional<bool> sleeping = std::nullopt);
    void scheduleRecovery(std::chrono::milliseconds delay, bool replace = false);
    [[nodiscard]] QCoro::Task<> recover();
    void armWatchdog();
    void watchdogFired();
    void cancelRecoveryAndWatchdog();
    void networkChanged(bool available);
    void networkFailed(std::exception_ptr failure);
    void note(const QString& message);

    VoiceService* voiceService_;
    Clock& clock_;
    TimerSource& timers_;
    AppLog& log_;
    std::unique_ptr<NetworkAvailability::Subscription> networkSubscription_;
    ListenerSubscription stateSubscription_;
    std::unique_ptr<TimerHandle> recoveryTimer_;
    std::unique_ptr<TimerHandle> registrationWatchdog_;
    std::unique_ptr<TimerHandle> livenessTimer_;
    bool maintainConnection_ = false;
    bool recoveryInFlight_ = false;
    bool forceRecovery_ = false;
    bool updatingEnvironment_ = false;
    bool disposed_ = false;
    std::optional<bool> networkAvailable_;
    int attempt_ = 0;
    quint64 generation_ = 0;
    std::optional<QDateTime> lastWakeHandledAt_;
    std::optional<QDateTime> lastLivenessCheckAt_;
    std::optional<VoiceConnectionPhase> lastLoggedPhase_;
    Lifetime lifetime_;
};

}  // namespace nembra
