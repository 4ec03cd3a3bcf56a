#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "lib/core/storage/async_outcome.h"
#include "lib/features/voice/application/voice_service.h"

namespace nembra::testing {

// A voice service whose state the test sets. It records the lifecycle calls; `reconnect`
// completes at once unless `holdReconnects` is set (then finishReconnect ends it), and fails
// with `failReconnects` while that holds a text. The connection environment is applied as the
// real service does: invalidating marks the connection stale (and recovering while configured).
class FakeVoiceService final : public VoiceService {
public:
    int reconnects = 0;
    bool holdReconnects = false;
    std::optional<std::string> failReconnects;
    bool configured = true;
    // Runs when a reconnect starts, to script what the stack reports.
    std::function<void()> onReconnect;

    struct EnvironmentUpdate {
        bool invalidate;
        std::optional<bool> networkAvailable;
        std::optional<bool> sleeping;
        bool operator==(const EnvironmentUpdate&) const = default;
    };
    std::vector<EnvironmentUpdate> environmentUpdates;

    // The calls of the session's life ("configure", "disconnect", "selectAudioInput:<id>",
    // "selectAudioOutput:<id>", "dispose"), also into `callLog` when set, to check an order
    // across several fakes.
    std::vector<QString> calls;
    std::vector<QString>* callLog = nullptr;
    std::optional<VoiceCredentials> lastCredentials;
    // Audio device ids that selecting fails for.
    QStringList rejectedDevices;
    int voicemailRevisionValue = 0;
    bool failDisconnect = false;
    QHash<QString, Presence> presence;
    QStringList watchedExtensions;

    void completeCall(const CompletedVoiceCall& call) { completedCallListeners_.notify(call); }

    void change(const VoiceState::Changes& changes) {
        state_ = state_.copyWith(changes);
        stateListeners_.notify();
    }
    void finishReconnect(std::optional<std::string> failure = std::nullopt) {
        if (!pending_) {
            return;
        }
        auto pending = *pending_;
        pending_.reset();
        if (failure) {
            pending.fail(std::make_exception_ptr(std::runtime_error(*failure)));
        } else {
            pending.resolve({});
        }
    }
    bool reconnectPending() const { return pending_.has_value(); }

    const VoiceState& state() const override { return state_; }
    int voicemailRevision() const override { return voicemailRevisionValue; }
    QHash<QString, Presence> contactPresence() const override { return presence; }
    ListenerSubscription addStateListener(std::function<void()> listener) override {
        return stateListeners_.add(std::move(listener));
    }
    ListenerSubscription addCompletedCallListener(
        std::function<void(const CompletedVoiceCall&)> listener) override {
        return completedCallListeners_.add(std::move(listener));
    }
    QCoro::Task<> configure(VoiceCredentials credentials) override {
        note(QStringLiteral("configure"));
        lastCredentials = credentials;
        co_return;
    }
    QCoro::Task<> disconnect() override {
        note(QStringLiteral("disconnect"));
        if (failDisconnect) {
            throw std::runtime_error("disconnect failed");
        }
        co_return;
    }
    QCoro::Task<> reconnect() override {
        ++reconnects;
        if (onReconnect) {
            onReconnect();
        }
        if (holdReconnects) {
            AsyncDone pending;
            pending_ = pending;
            co_await pending;
            co_return;
        }
        if (failReconnects) {
            throw std::runtime_error(*failReconnects);
        }
    }
    void updateConnectionEnvironment(bool invalidate, std::optional<bool> networkAvailable,
                                     std::optional<bool> sleeping) override {
        environmentUpdates.push_back({invalidate, networkAvailable, sleeping});
        VoiceState::Changes changes;
        if (invalidate) {
            changes.connectionStale = true;
            if (configured) {
                changes.recovering = true;
            }
        }
        changes.networkAvailable = networkAvailable;
        changes.sleeping = sleeping;
        change(changes);
    }
    void dispose() override { note(QStringLiteral("dispose")); }
    QCoro::Task<bool> makeCall(QString, std::optional<QString>, bool) override { co_return false; }
    QCoro::Task<> answer() override { co_return; }
    void decline() override {}
    void hangup() override {}
    void toggleMute() override {}
    void sendDtmf(QString) override {}
    void toggleHold() override {}
    QCoro::Task<bool> blindTransfer(QString) override { co_return false; }
    QCoro::Task<bool> startConsultTransfer(QString, std::optional<QString>) override {
        co_return false;
    }
    void switchTransferLeg(VoiceTransferLeg) override {}
    void cancelConsultTransfer() override {}
    QCoro::Task<bool> completeAttendedTransfer() override { co_return false; }
    QCoro::Task<> refreshAudioDevices(bool) override { co_return; }
    QCoro::Task<> selectAudioOutput(QString id) override {
        note(QStringLiteral("selectAudioOutput:") + id);
        if (rejectedDevices.contains(id)) {
            throw std::runtime_error("no such speaker");
        }
        co_return;
    }
    QCoro::Task<> selectAudioInput(QString id) override {
        note(QStringLiteral("selectAudioInput:") + id);
        if (rejectedDevices.contains(id)) {
            throw std::runtime_error("no such microphone");
        }
        co_return;
    }
    void watchPresence(QStringList extensions) override { watchedExtensions = extensions; }

private:
    void note(const QString& call) {
        calls.push_back(call);
        if (callLog) {
            callLog->push_back(QStringLiteral("voice.") + call);
        }
    }

    VoiceState state_;
    ListenerList<> stateListeners_;
    ListenerList<CompletedVoiceCall> completedCallListeners_;
    std::optional<AsyncDone> pending_;
};

}  // namespace nembra::testing
