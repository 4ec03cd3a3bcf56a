/*
 * Scripts the queue operations of an account through public fields. Each operation first records
 * or counts the call, then either throws the scripted text or returns the scripted value; as these
 * are coroutines, the exception reaches the caller when it awaits the task. Only session state
 * reads can be held back: they wait in a queue, and releaseSnapshot() lets them go one by one,
 * oldest first.
 */
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <deque>
#include <optional>
#include <stdexcept>
#include <variant>

#include "lib/core/async/async_outcome.h"
#include "lib/features/account/data/kazoo/queue_gateway.h"

namespace nembra::testing {

// The account service's queue operations, scripted. Answers come at once unless a test holds
// them; a held answer waits until the test releases it.
class FakeQueueGateway final : public QueueGateway {
public:
    struct Command {
        QString account;
        QString user;
        QString what;  // "login", "logout" or the status sent
    };

    // What the next reads answer; a text fails the read with that text.
    std::variant<bool, QString> agent = true;
    std::variant<QJsonValue, QString> snapshot = QJsonValue(QStringLiteral("ready"));
    // Not used up by a failure: both session and status commands keep failing until the test
    // resets it.
    std::optional<QString> commandFailure;
    std::optional<QString> tokenFailure;
    std::optional<QString> renewalFailure;
    QString token = QStringLiteral("queue-token-1");
    bool holdSnapshots = false;

    int agentChecks = 0;
    int snapshotReads = 0;
    int tokenReads = 0;
    QStringList renewedFrom;
    QList<Command> commands;

    // Answers the oldest held snapshot read with the current `snapshot`.
    void releaseSnapshot() {
        // At least one read must be held, as front() on an empty deque is undefined. The entry is
        // removed before it is resolved, so that a reader which resumes at once and reads again
        // finds the queue in order.
        AsyncOutcome<std::monostate> held = heldSnapshots_.front();
        heldSnapshots_.pop_front();
        held.resolve({});
    }
    int heldSnapshotCount() const { return static_cast<int>(heldSnapshots_.size()); }

    QCoro::Task<bool> isQueueAgent(QString, QString) override {
        ++agentChecks;
        if (const QString* failure = std::get_if<QString>(&agent)) {
            throw std::runtime_error(failure->toStdString());
        }
        co_return std::get<bool>(agent);
    }

    QCoro::Task<QJsonValue> getQueueSessionState(QString, QString) override {
        ++snapshotReads;
        // Looked at only on entry. Clearing the flag later does not free reads that already wait;
        // each needs its own release.
        if (holdSnapshots) {
            AsyncOutcome<std::monostate> held;
            heldSnapshots_.push_back(held);
            // Waits on the local object while the test resolves the queued copy, so the two must
            // share one outcome.
            co_await held;
        }
        // Read after the wait, so a held read answers with the value at its release. If it began
        // with "ready" and the test sets "away" before releasing, it returns "away".
        if (const QString* failure = std::get_if<QString>(&snapshot)) {
            throw std::runtime_error(failure->toStdString());
        }
        co_return QJsonValue(std::get<QJsonValue>(snapshot));
    }

    QCoro::Task<> setQueueSession(QString account, bool login, QString user) override {
        // Added before the failure check, so a refused command is listed too.
        commands.append(
            {account, user, login ? QStringLiteral("login") : QStringLiteral("logout")});
        if (commandFailure) {
            throw std::runtime_error(commandFailure->toStdString());
        }
        co_return;
    }

    QCoro::Task<> setQueueStatus(QString account, QString status, QString user) override {
        commands.append({account, user, status});
        if (commandFailure) {
            throw std::runtime_error(commandFailure->toStdString());
        }
        co_return;
    }

    QCoro::Task<QString> readQueueToken() override {
        ++tokenReads;
        if (tokenFailure) {
            throw std::runtime_error(tokenFailure->toStdString());
        }
        // A copy, so a later renewal does not alter a token already handed out.
        co_return QString(token);
    }

    QCoro::Task<> renewQueueToken(QString refusedToken) override {
        // Failed renewals are listed as well, and therefore count in the number below.
        renewedFrom.append(refusedToken);
        if (renewalFailure) {
            throw std::runtime_error(renewalFailure->toStdString());
        }
        // The list already includes this call: the first renewal gives "queue-token-2", the second
        // "queue-token-3". If the first fails, the token stays as it was and the second still
        // gives "queue-token-3".
        token = QStringLiteral("queue-token-%1").arg(renewedFrom.size() + 1);
        co_return;
    }

private:
    std::deque<AsyncOutcome<std::monostate>> heldSnapshots_;
};

}  // namespace nembra::testing
