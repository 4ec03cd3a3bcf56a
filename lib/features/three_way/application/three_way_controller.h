#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/features/three_way/data/three_way_api.h"
#include "lib/features/three_way/data/three_way_recovery_store.h"
#include "lib/features/three_way/domain/three_way_models.h"
#include "lib/features/three_way/domain/three_way_phase.h"
#include "lib/features/voice/application/three_way_telephony.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class Clock;
class TimerHandle;
class TimerSource;

struct ThreeWayControllerEnvironment {
    Clock& clock;
    TimerSource& timers;
    AppLog& log;
    AppDiagnostics& journal;
    // A secure random number below 2^32, for conference request ids.
    std::function<quint32()> secureRandom;
};

// Server-assisted three-way calling for the signed-in user's selected device. Before any
// conference it prepares readiness: the backend must offer direct consultation conferences, the
// device must be provisioned, and an operation that an earlier run left open is closed. During a
// call it holds the original caller, consults an added caller and moves both into the backend's
// bridge by SIP transfers, tracking the backend's operation all along.
//
// A change notifier: views read the fields after every notification. Two counters order the
// work: the session generation guards readiness work, the flow generation guards the flow; a
// continuation whose counter moved on (sign-out, device change, cancel, end all) does nothing.
class ThreeWayController {
public:
    using ListenerId = int;

    static constexpr std::chrono::milliseconds kPollInterval{750};
    static constexpr std::chrono::milliseconds kStablePollInterval{3'000};
    static constexpr std::chrono::milliseconds kEvidenceTimeout{30'000};
    static constexpr std::chrono::milliseconds kProvisioningTimeout{60'000};
    static constexpr std::chrono::milliseconds kProvisioningPoll{3'000};
    static constexpr std::chrono::milliseconds kCleanupTimeout{8'000};
    static constexpr std::chrono::milliseconds kReadinessRetry{30'000};

    ThreeWayController(ThreeWayApi& api, ThreeWayRecoveryStore& recoveryStore,
                       ThreeWayTelephony& telephony, ThreeWayControllerEnvironment environment);
    ~ThreeWayController();

    ThreeWayController(const ThreeWayController&) = delete;
    ThreeWayController& operator=(const ThreeWayController&) = delete;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    ThreeWayReadiness readiness() const { return readiness_; }
    const std::optional<QString>& readinessMessage() const { return readinessMessage_; }
    ThreeWayPhase phase() const { return phase_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& removingParticipant() const { return removingParticipant_; }
    const std::optional<VoiceCall>& original() const { return original_; }
    const std::optional<VoiceCall>& consultation() const { return consultation_; }
    const std::optional<ThreeWayOperation>& operation() const { return operation_; }
    // A request of the flow is under way.
    bool working() const { return working_; }
    // A readiness retry is waiting to run.
    bool hasProvisioningRetry() const;

    bool canBegin() const;
    bool canMerge() const;
    bool canCancel() const;

    // Binds the controller to the account, user and device, and prepares readiness.
    void configure(QString accountId, QString deviceId, QString userId);
    // Ends any flow, unbinds and becomes unavailable.
    [[nodiscard]] QCoro::Task<> stopSession();
    // Prepares readiness again, repairing a conflicting provisioning.
    [[nodiscard]] QCoro::Task<> retryProvisioning();

    [[nodiscard]] QCoro::Task<> begin();
    [[nodiscard]] QCoro::Task<> dial(QString number, std::optional<QString> name = std::nullopt);
    [[nodiscard]] QCoro::Task<> merge();
    [[nodiscard]] QCoro::Task<> cancel(bool force = false,
                                       std::optional<QString> message = std::nullopt);
    // "End all": ends every leg, or keeps the one left as an ordinary call.
    [[nodiscard]] QCoro::Task<> endAll(bool preserveSurvivor = false);
    [[nodiscard]] QCoro::Task<> removeParticipant(ThreeWayParticipant participant);
    void dispose();

    // The sentence shown for a failure of readiness or of a merge.
    static QString failureSentence(std::exception_ptr failure);

private:
    // Readiness.
    [[nodiscard]] QCoro::Task<> prepare(qint64 sessionGeneration, bool repair);
    [[nodiscard]] QCoro::Task<ThreeWayProvisioning> provision(bool repair,
                                                              const std::function<bool()>& current);
    [[nodiscard]] QCoro::Task<bool> closeLeftOver(const std::function<bool()>& current);
    [[nodiscard]] QCoro::Task<bool> cleanup(ThreeWayOperation operation, QString owner, bool end);
    void readinessFailed(std::exception_ptr failure, qint64 sessionGeneration);
    void armReadinessRetry(qint64 sessionGeneration);
    void noteAbandonedCreation();
    void resumeAbandonedCreation();
    void setReadiness(ThreeWayReadiness readiness, std::optional<QString> message);

    // The flow.
    bool flowCurrent(qint64 flowGeneration) const;
    // Marks a request of the flow as running in that phase, clears the error and notifies.
    void enterStep(ThreeWayPhase phase);
    void resetFlow();
    void voiceChanged();
    void checkVanishedCalls();
    [[nodiscard]] QCoro::Task<> recover(bool originalGone);
    [[nodiscard]] QCoro::Task<> runMerge(qint64 flowGeneration);
    [[nodiscard]] QCoro::Task<> forgetFailedOperation(std::exception_ptr failure,
                                                      qint64 flowGeneration,
                                                      std::optional<ThreeWayOperation> known,
                                                      QString owner);
    [[nodiscard]] QCoro::Task<ThreeWayTransferResult> observeTransfer(ConferenceLeg leg,
                                                                      QString bridgeUri,
                                                                      QStringList targetStates,
                                                                      qint64 flowGeneration);
    [[nodiscard]] QCoro::Task<std::optional<QString>> waitForState(
        QStringList states, std::chrono::milliseconds timeout, qint64 flowGeneration);
    [[nodiscard]] QCoro::Task<std::optional<ThreeWayOperation>> refresh(qint64 flowGeneration);
    [[nodiscard]] QCoro::Task<> runRefresh(AsyncOutcome<std::optional<ThreeWayOperation>> outcome,
                                           qint64 flowGeneration);
    void apply(const ThreeWayOperation& operation, qint64 flowGeneration);
    void moveConsultation();
    [[nodiscard]] QCoro::Task<> transferOriginal(qint64 flowGeneration);
    void finishMerge();
    void schedulePoll();
    [[nodiscard]] QCoro::Task<> poll(qint64 flowGeneration);
    QString newRequestId();

    // Helpers.
    [[nodiscard]] QCoro::Task<> wait(std::chrono::milliseconds delay);
    void notify();
    void logError(const QString& operation, std::exception_ptr failure);
    void logWarning(const QString& operation, std::exception_ptr failure);
    void withUpdatingVoice(const std::function<void()>& change);

    ThreeWayApi& api_;
    ThreeWayRecoveryStore& store_;
    ThreeWayTelephony& telephony_;
    ThreeWayControllerEnvironment env_;
    ThreeWayTelephony::ListenerId voiceListener_ = 0;

    ThreeWayReadiness readiness_ = ThreeWayReadiness::unavailable;
    std::optional<QString> readinessMessage_;
    ThreeWayPhase phase_ = ThreeWayPhase::idle;
    std::optional<QString> error_;
    std::optional<QString> removingParticipant_;
    std::optional<VoiceCall> original_;
    std::optional<VoiceCall> consultation_;
    std::optional<ThreeWayOperation> operation_;

    std::optional<QString> owner_;
    std::optional<QString> deviceId_;
    std::optional<QString> requestId_;
    qint64 sessionGeneration_ = 0;
    qint64 flowGeneration_ = 0;
    bool disposed_ = false;
    bool working_ = false;
    bool updatingVoice_ = false;
    bool creationPending_ = false;
    bool recovering_ = false;
    std::optional<QString> abandonedOwner_;
    bool seenConsultation_ = false;
    bool bridgeJoined_ = false;
    bool consultationMoved_ = false;
    bool consultationSent_ = false;
    bool originalSent_ = false;

    std::unique_ptr<TimerHandle> pollTimer_;
    std::unique_ptr<TimerHandle> provisioningRetry_;
    std::unique_ptr<TimerHandle> recoveryTask_;
    std::optional<AsyncOutcome<std::optional<ThreeWayOperation>>> refreshing_;
    qint64 refreshGeneration_ = -1;

    ListenerId nextListener_ = 1;
    std::map<ListenerId, std::function<void()>> listeners_;
    Lifetime lifetime_;
};

}  // namespace nembra
