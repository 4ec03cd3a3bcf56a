#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/cloud/data/firebase_user_client.h"
#include "support/fake_document_database.h"
#include "support/fake_identity_server.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"
#include "support/test_certificates.h"

namespace nembra::testing {

// The cloud identity client of user "usr1" of account "acc1", signed in against a local
// identity chain and document database on one HTTPS port. Header only: the suites that use it
// link the cloud client themselves.
struct CloudTestRig {
    static inline const QString kApiKey = QStringLiteral("AIzaTestKey-0123456789abcdefghijklmnopq");

    explicit CloudTestRig(const TestCertificates& certificates)
        : identity(certificates.serverConfiguration(), kApiKey, QStringLiteral("nembra-phone")),
          authorities(certificates.authority()) {
        listening = identity.listen();
        client = std::make_unique<FirebaseUserClient>(
            FirebaseContactsConfig::builtIn(kApiKey), endpoints(),
            []() -> QCoro::Task<QString> { co_return QStringLiteral("kazoo-1"); },
            [](QString) -> QCoro::Task<> { co_return; }, log, time, time);
        client->setSession(session());
    }

    static UserSession session(const QString& accountId = "acc1", const QString& userId = "usr1") {
        return UserSession({.userId = userId,
                            .accountId = accountId,
                            .accountName = "acme",
                            .username = "alice",
                            .firstName = "Alice",
                            .lastName = "Smith"});
    }

    FirebaseEndpoints endpoints() const {
        return {.identityService = identity.baseUrl(),
                .tokenService = identity.baseUrl(),
                .bootstrapFunction = identity.bootstrapUrl(),
                .documentDatabase = identity.baseUrl(),
                .extraAuthorities = authorities};
    }

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeIdentityServer identity;
    FakeDocumentDatabase database{identity, QStringLiteral("nembra-phone")};
    std::unique_ptr<FirebaseUserClient> client;
    QList<QSslCertificate> authorities;
    bool listening = false;
};

// A suite whose tests share one set of test certificates.
class CertificateSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureCoreApplication();
        certificates = new TestCertificates;
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    static inline TestCertificates* certificates = nullptr;
};

// The message of the CloudContactsException a task ends with, or a text saying what happened
// instead.
template <typename T>
QString cloudFailureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const CloudContactsException& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected failure: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no failure");
}

}  // namespace nembra::testing
