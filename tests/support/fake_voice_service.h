#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/features/voice/application/voice_service.h"

namespace nembra::testing {

// A voice service whose state the test sets. It records the lifecycle calls; `reconnect`
// completes at once unless `holdReconnects` is set (then finishReconnect ends it), and fails
// with `failReconnects` while that holds a text. The connection environment is applied as the
// real service does: invalidating marks the connection stale (and recovering while configured).
//
// Call requests are recorded in `requests` ("makeCall <destination> <name>", "answer",
// "decline", "hangup", "toggleMute", "sendDtmf <key>", "toggleHold", "blindTransfer <target>",
// "startConsultTransfer <target>", "switchTransferLeg primary|consult",
// "cancelConsultTransfer", "completeAttendedTransfer"); `onRequest` runs inside each, after it
// was recorded, so a test can publish states from inside a request as the real service does.
// The awaited ones (makeCall, blindTransfer, startConsultTransfer, completeAttendedTransfer)
// answer `answers[name]` at once when it is set, throw `failures[name]` when that is set, and
// otherwise wait until the test calls `finish(name, result)`.
class FakeVoiceService final : public VoiceService {
public:
    QStringList requests;
    std::function<void(const QString& request)> onRequest;
    std::map<QString, bool> answers;
    std::map<QString, std::string> failures;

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

    // Requests still waiting end refused, so no coroutine is left suspended.
    ~FakeVoiceService() override {
        while (!held_.empty()) {
            finish(held_.begin()->first, false);
        }
    }

    qsizetype count(const QString& request) const { return requests.count(request); }
    bool hasListeners() const { return !stateListeners_.empty(); }
    bool waiting(const QString& name) const { return held_.count(name) > 0; }
    void finish(const QString& name, bool result) {
        const auto found = held_.find(name);
        if (found == held_.end()) {
            return;
        }
        auto outcome = found->second;
        held_.erase(found);
        outcome.resolve(result);
    }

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
    QCoro::Task<bool> makeCall(QString destination, std::optional<QString> name, bool) override {
        return awaited(QStringLiteral("makeCall"),
                       (destination + QLatin1Char(' ') + name.value_or(QString())).trimmed());
    }
    QCoro::Task<> answer() override {
        record(QStringLiteral("answer"));
        co_return;
    }
    void decline() override { record(QStringLiteral("decline")); }
    void hangup() override { record(QStringLiteral("hangup")); }
    void toggleMute() override { record(QStringLiteral("toggleMute")); }
    void sendDtmf(QString tones) override { record(QStringLiteral("sendDtmf ") + tones); }
    void toggleHold() override { record(QStringLiteral("toggleHold")); }
    QCoro::Task<bool> blindTransfer(QString target) override {
        return awaited(QStringLiteral("blindTransfer"), target);
    }
    QCoro::Task<bool> startConsultTransfer(QString target, std::optional<QString>) override {
        return awaited(QStringLiteral("startConsultTransfer"), target);
    }
    void switchTransferLeg(VoiceTransferLeg leg) override {
        record(leg == VoiceTransferLeg::primary ? QStringLiteral("switchTransferLeg primary")
                                                : QStringLiteral("switchTransferLeg consult"));
    }
    void cancelConsultTransfer() override { record(QStringLiteral("cancelConsultTransfer")); }
    QCoro::Task<bool> completeAttendedTransfer() override {
        return awaited(QStringLiteral("completeAttendedTransfer"), QString());
    }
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
    void record(const QString& request) {
        requests.append(request);
        if (onRequest) {
            onRequest(request);
        }
    }
    QCoro::Task<bool> awaited(QString name, QString detail) {
        record(detail.isEmpty() ? name : name + QLatin1Char(' ') + detail);
        if (const auto failure = failures.find(name); failure != failures.end()) {
            throw std::runtime_error(failure->second);
        }
        if (const auto answer = answers.find(name); answer != answers.end()) {
            co_return answer->second;
        }
        AsyncOutcome<bool> outcome;
        held_.emplace(name, outcome);
        co_return co_await outcome;
    }

    std::map<QString, AsyncOutcome<bool>> held_;
    VoiceState state_;
    ListenerList<> stateListeners_;
    ListenerList<CompletedVoiceCall> completedCallListeners_;
    std::optional<AsyncDone> pending_;
};

}  // namespace nembra::testing
