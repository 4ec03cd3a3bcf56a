/*
 * Stands on both sides of an incoming-call alert: requests from the code under test become lines
 * of text in one list, and the user's answers go the other way through a listener list. Each
 * request passes through one coroutine that writes the line first and fails afterwards, so a
 * failed request still shows in the list.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "lib/features/voice/application/call_notification_service.h"

namespace nembra::testing {

// An incoming-call alert that records what was asked: "initialize", "show <id> <name>
// <number>", "update <id> <name> <number>", "dismiss", "dispose". The test plays the user's
// answers with `act`. `failRunning` makes every request fail while it runs.
class FakeCallNotificationService final : public CallNotificationService {
public:
    QStringList requests;
    bool failRunning = false;

    qsizetype count(const QString& request) const { return requests.count(request); }
    QStringList startingWith(const QString& prefix) const {
        // The prefix is read as a regular expression anchored at the start. "show 7" finds "show 7
        // Ann 100" and also "show 70 Bob 200".
        return requests.filter(QRegularExpression(QStringLiteral("^") + prefix));
    }
    void act(CallNotificationActionType type, const QString& callId) {
        // Needs a type and id that create accepts, since its result is dereferenced.
        actions_.notify(*CallNotificationAction::create(type, callId));
    }
    bool hasActionListeners() const { return !actions_.empty(); }

    QCoro::Task<> initialize() override { return record(QStringLiteral("initialize")); }
    QCoro::Task<> showIncomingCall(QString id, QString name, QString number) override {
        return record(QStringLiteral("show %1 %2 %3").arg(id, name, number));
    }
    QCoro::Task<> updateIncomingCall(QString id, QString name, QString number) override {
        return record(QStringLiteral("update %1 %2 %3").arg(id, name, number));
    }
    QCoro::Task<> dismissIncomingCall() override { return record(QStringLiteral("dismiss")); }
    ListenerSubscription addActionListener(
        std::function<void(const CallNotificationAction&)> listener) override {
        return actions_.add(std::move(listener));
    }
    QCoro::Task<> dispose() override { return record(QStringLiteral("dispose")); }

private:
    QCoro::Task<> record(QString request) {
        requests.append(request);
        // Thrown inside the coroutine, so the error surfaces when the task is awaited, not at the
        // call.
        if (failRunning) {
            throw std::runtime_error("notification daemon gone");
        }
        co_return;
    }

    ListenerList<CallNotificationAction> actions_;
};

}  // namespace nembra::testing
