/*
 * Gives the account service tests a client that talks HTTPS to a fake server in the same process.
 * SetUp starts the server, registers one login and only then builds the client, because the port
 * is known once the server listens. Tests set up replies on the server, run client operations, and
 * read the outcome from the server's recorded requests, the in-memory vault, the log and the
 * diagnostics. The failureOf helpers turn an expected exception into a value whose message and
 * status can be checked.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QTcpServer>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/account/data/kazoo/kazoo_api.h"
#include "memory_session_store.h"
#include "support/certificate_suite.h"
#include "support/fake_kazoo_server.h"
#include "support/fake_time.h"
#include "support/pending_task.h"
#include "support/qt_test_application.h"
#include "support/test_certificates.h"

namespace nembra::testing {

// The KazooApiException an operation ended with; a test failure when it succeeded.
template <typename T>
KazooApiException failureOf(const std::shared_ptr<Pending<T>>& pending) {
    // Only KazooApiException is caught; an exception of another type leaves this function and
    // fails the test by itself.
    try {
        finish(pending);
    } catch (const KazooApiException& failure) {
        return failure;
    }
    ADD_FAILURE() << "the operation did not fail with KazooApiException";
    // ADD_FAILURE does not stop the test, so a placeholder is returned and the caller's own checks
    // still run.
    return KazooApiException(QStringLiteral("no failure"));
}

template <typename T>
KazooApiException failureOf(QCoro::Task<T>&& task) {
    return failureOf(start(std::move(task)));
}

// The REST client over a fake account service on a local HTTPS port, with the vault in memory
// and time that moves only when a test says so.
class KazooApiTest : public testing::CertificateSuite {
public:
    void SetUp() override {
        ASSERT_TRUE(certificates->ok()) << certificates->error().toStdString();
        ASSERT_TRUE(server.listen());
        server.addLogin(
            {.username = "alice",
             .password = "secret pass",
             .accountName = "acme",
             .accountId = "acc1",
             .userId = "usr1",
             .userInfo = {
                 {"first_name", "Alice"}, {"last_name", "Smith"}, {"priv_level", "admin"}}});
        api = std::make_unique<KazooApi>(vault, settingsFor(server.port()), log, diagnostics, time,
                                         time);
    }

    // The port is a parameter so that a test can build a second client aimed elsewhere, such as at
    // closedPort().
    KazooApiSettings settingsFor(quint16 port) const {
        KazooApiSettings settings;
        settings.baseUrl = KazooApiSettings::baseUrlFor(QStringLiteral("127.0.0.1"), port);
        settings.dashboardUrl = QUrl(QStringLiteral("https://portal.test/"));
        // With this alias the account name "ACME Corp" is sent as "1234 - ACME Corp" at sign-in.
        settings.accountAliases = {{QStringLiteral("acme corp"), QStringLiteral("1234")}};
        // Lets the client accept the fake server's certificate, which comes from the test
        // authority.
        settings.extraAuthorities = certificates->authority();
        return settings;
    }

    // A local port on which nothing listens.
    static quint16 closedPort() {
        QTcpServer probe;
        // Port 0 asks the system for a free port. The probe stops listening when it is destroyed
        // on return, which leaves the number unused unless another process takes it.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // A stored session whose token the server accepts.
    void signedIn() {
        vault.accessToken = server.issueToken();
        vault.accountName = "acme";
        // The same digest that sign-in stores: MD5 of "username:password" in hex, for the login
        // added in SetUp.
        vault.authHash = QString::fromLatin1(
            QCryptographicHash::hash("alice:secret pass", QCryptographicHash::Md5).toHex());
    }

    bool awaitRequests(int count) {
        // Counts every request the server has received so far, including those made before this
        // call.
        return processEventsUntil([&] { return server.http().requests().size() >= count; });
    }

    QStringList recordedRenewals() const {
        QStringList results;
        for (const DiagnosticRecord& record : diagnostics.events()) {
            // Renewal records without a result are skipped, so the list holds outcomes only, in
            // the order recorded.
            if (record.event == DiagnosticEvent::tokenRenewal && record.result) {
                results << diagnosticResultName(*record.result);
            }
        }
        return results;
    }

    QString logText() {
        QStringList lines;
        for (const AppLogEntry& entry : log.entries()) {
            lines << entry.text();
        }
        return lines.join('\n');
    }

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics diagnostics{time, time, log, QString(), 1};
    MemorySessionStore vault;
    FakeKazooServer server{certificates->serverConfiguration()};
    // Declared last, so it is destroyed before the vault, log, clock and server it works with.
    std::unique_ptr<KazooApi> api;
};

}  // namespace nembra::testing
