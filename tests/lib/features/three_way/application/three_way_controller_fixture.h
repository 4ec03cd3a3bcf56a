#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <iostream>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/three_way/application/three_way_controller.h"
#include "support/certificate_suite.h"
#include "support/fake_conference_backend.h"
#include "support/fake_three_way_telephony.h"
#include "support/fake_time.h"
#include "support/in_memory_recovery_store.h"
#include "support/pending_task.h"

namespace nembra::testing {

using namespace std::chrono_literals;

// The conference client's time-outs in these tests, on real timers.
inline constexpr std::chrono::milliseconds kHttpTimeout{300};

inline const QString kOwner = QStringLiteral(R"(["acc-1","user-1","dev-1"])");

// The controller over the real conference client and a fake backend on a local HTTPS port,
// with the voice service faked and the controller's waits on a fake clock; only the HTTP
// client's own time-outs run on real timers. `drive` lets the requests run and moves the fake
// clock on in small steps until a condition holds.
class ThreeWayControllerTest : public CertificateSuite {
protected:
    void SetUp() override {
        CertificateSuite::SetUp();
        ASSERT_TRUE(backend.listen());
        api = std::make_unique<ThreeWayApi>(
            backend.baseUrl(), certificates->authority(),
            ThreeWayApiAccess{
                .readAuthenticationGeneration = [] { return qint64{1}; },
                .readToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("t-1"); },
                .renewToken = [](QString) -> QCoro::Task<> { co_return; },
            },
            log, time, realTimers, kHttpTimeout);
        controller = std::make_unique<ThreeWayController>(
            *api, store, telephony,
            ThreeWayControllerEnvironment{.clock = time,
                                          .timers = time,
                                          .log = log,
                                          .journal = journal,
                                          .secureRandom = [this] { return ++random; }});
    }

    void TearDown() override {
        controller.reset();
        if (HasFailure()) {
            for (const AppLogEntry& entry : log.entries()) {
                std::cerr << "log: " << entry.message().toStdString() << " "
                          << entry.operation().value_or(QString()).toStdString() << "\n";
            }
        }
    }

    // Runs requests and moves the fake clock on by `step` at a time until `done` holds; false
    // after `limit` of fake time.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms,
               std::chrono::milliseconds limit = std::chrono::minutes(3)) {
        const auto start = time.monotonic();
        for (;;) {
            QElapsedTimer real;
            real.start();
            while (!done() && real.elapsed() < 3) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (done()) {
                return true;
            }
            if (time.monotonic() - start >= limit) {
                return false;
            }
            time.advance(step);
        }
    }

    // Until the controller has been idle with no request running for a moment.
    void settle() {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 50) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    void configureReady() {
        controller->configure("acc-1", "dev-1", "user-1");
        ASSERT_TRUE(drive([&] { return controller->readiness() != ThreeWayReadiness::preparing; }));
        ASSERT_EQ(controller->readiness(), ThreeWayReadiness::ready);
    }

    // Ready, holding bob and talking to carol.
    void consulting() {
        configureReady();
        run(controller->begin());
        ASSERT_EQ(controller->phase(), ThreeWayPhase::selecting);
        run(controller->dial(" 2002 ", "Carol"));
        ASSERT_EQ(controller->phase(), ThreeWayPhase::dialing);
        telephony.answerConsultation();
        ASSERT_EQ(controller->phase(), ThreeWayPhase::consulting);
    }

    std::shared_ptr<Pending<void>> startMerge() { return start(controller->merge()); }

    bool driveTo(const std::shared_ptr<Pending<void>>& pending) {
        return drive([&] { return pending->done; });
    }

    FakeTime time;
    QtTimerSource realTimers;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    FakeConferenceBackend backend{certificates->serverConfiguration()};
    InMemoryRecoveryStore store;
    FakeThreeWayTelephony telephony;
    quint32 random = 41;
    std::unique_ptr<ThreeWayApi> api;
    std::unique_ptr<ThreeWayController> controller;
};

}  // namespace nembra::testing
