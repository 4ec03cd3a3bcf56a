#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/queue/application/queue_session_manager.h"
#include "support/fake_queue_gateway.h"
#include "support/fake_queue_socket.h"
#include "support/fake_time.h"
#include "support/pending_task.h"
#include "support/qt_test_application.h"

namespace nembra::testing {

inline const QString kAccount = QStringLiteral("acc-1");
inline const QString kUser = QStringLiteral("user-1");
// An hour before the fake clock's start: the agent's login.
inline constexpr qint64 kLoginTime = 1'772'440'200;

// A queue manager over a scripted account service and in-memory sockets, on a fake clock. The
// endpoint answers subscribe and ping at once, so `startLive` ends with a live socket and a
// ready session read from the snapshot. Snapshots and events carry the same login time unless a
// test says otherwise.
class QueueManagerTest : public ::testing::Test {
protected:
    QueueManagerTest() {
        ensureCoreApplication();
        gateway.snapshot = QJsonObject{{"state", "ready"}, {"login_time", kLoginTime}};
    }

    void startLive() {
        manager.start(kAccount, kUser);
        ASSERT_EQ(manager.state().connection, QueueConnection::live);
        ASSERT_TRUE(manager.state().hydrated);
    }

    // An event for the bound agent; `data` members replace the defaults.
    static QJsonObject event(const QString& name, const QJsonObject& data = {}) {
        QJsonObject body{{"account_id", kAccount},
                         {"recipient_id", kUser},
                         {"event_category", "qubicle-recipient"},
                         {"event_name", name},
                         {"login_time", kLoginTime}};
        for (auto member = data.begin(); member != data.end(); ++member) {
            body.insert(member.key(), member.value());
        }
        return {{"action", "event"}, {"data", body}};
    }

    bool logMentions(const QString& text) {
        for (const AppLogEntry& entry : log.entries()) {
            if (entry.message().contains(text)) {
                return true;
            }
        }
        return false;
    }

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    FakeQueueGateway gateway;
    FakeQueueEndpoint endpoint;
    double jitter = 0.5;  // back-off factors of exactly 1
    // What a manager is built with here: the in-memory endpoint's sockets at `address`.
    QueueSessionEnvironment environment(std::optional<QUrl> address) {
        return {.endpoint = std::move(address),
                .connect = endpoint.factory(),
                .clock = time,
                .timers = time,
                .random = [this] { return jitter; },
                .log = log,
                .journal = journal};
    }
    QueueSessionManager manager{gateway,
                                environment(QUrl(QStringLiteral("wss://queue.example.test:5443")))};
};

}  // namespace nembra::testing
