/*
 * Provides the base for session controller tests: it builds a controller on fake services, a fake
 * clock and in-memory diagnostics, and offers helpers to run it and inspect the result. The fakes
 * that share the script record into one list, so a test can check the order of calls across
 * services. The controller's work is queued on the event loop, so a test has to call settle before
 * it looks at the outcome.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/session/application/session_controller.h"
#include "support/fake_network_availability.h"
#include "support/fake_session_services.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra::testing {

// A session controller over fakes that all write into one call log.
class SessionControllerTest : public ::testing::Test {
protected:
    SessionControllerTest() {
        ensureCoreApplication();
        // This fake takes no script when it is built, so its calls are directed into the shared
        // list here, keeping their order relative to the other services.
        voice.callLog = &script.calls;
    }
    // Queued steps are run before dispose, while the controller and the fakes they use still
    // exist.
    ~SessionControllerTest() override {
        settle();
        controller.dispose();
    }

    // Runs what the event loop has queued (the serial chains start their steps there).
    static void settle() {
        // One pass is not enough, because a step may queue the next one. The fixed number of
        // rounds also keeps work that queues itself again from hanging a test.
        for (int round = 0; round < 30; ++round) {
            QCoreApplication::processEvents();
        }
    }

    void startSignedIn() {
        // The session must be stored before initialize, which can then restore it as a saved
        // sign-in.
        repository.savedSession = sampleSession();
        runTask(controller.initialize());
        settle();
    }

    // Pass the size of script.calls noted before the action under test; an index beyond the
    // current size would form an invalid range.
    std::vector<QString> callsSince(std::size_t from) const {
        return {script.calls.begin() + static_cast<std::ptrdiff_t>(from), script.calls.end()};
    }

    int journalCount(DiagnosticEvent event) const {
        return static_cast<int>(
            std::count_if(journal.events().begin(), journal.events().end(),
                          [event](const DiagnosticRecord& r) { return r.event == event; }));
    }

    // Declaration order matters from here on: the script comes before the fakes that refer to it,
    // and the clock and redactor before the log and journal. The controller comes last, so it is
    // destroyed before everything it refers to.
    SessionScript script;
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    FakeSessionRepository repository{script};
    FakeVoiceService voice;
    FakePowerEventSource powerEvents{script};
    FakeSessionQueue queue{script};
    FakeSessionCloudContacts cloudContacts{script};
    FakeSessionThreeWay threeWay{script};
    FakeSessionAvatars avatars{script};
    FakeNetworkAvailability network;
    // Null until the controller asks for a caller identity, then a non-owning pointer to the
    // latest one made. It must not be used once the controller has released that object.
    FakeCallerIdentity* identity = nullptr;

    SessionController controller{
        {repository, voice, powerEvents, queue, cloudContacts, threeWay, avatars, network},
        {.clock = time,
         .timers = time,
         .log = log,
         .journal = journal,
         .sipWebSocketUrl = QStringLiteral("wss://sip.example.test:5065"),
         .makeCallerIdentity =
             [this](SessionCloudContacts&) {
                 auto made = std::make_unique<FakeCallerIdentity>(script);
                 // The pointer is taken before ownership goes to the controller, so tests can
                 // still reach the fake.
                 identity = made.get();
                 return made;
             },
         .makeSupervisor = [this](VoiceService&,
                                  NetworkAvailability&) -> std::unique_ptr<VoiceSupervision> {
             return std::make_unique<FakeVoiceSupervision>(script);
         }}};
};

}  // namespace nembra::testing
