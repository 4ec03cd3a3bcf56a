/*
 * Gives voice service tests a way to drive coroutines to their end without real waiting. A task is
 * wrapped by started, which records its result in a shared Outcome, and finish then alternates
 * between running posted work and advancing fake time until that Outcome is done. The harness
 * builds the service on fakes, listens to it and stores what it announces, so a test can act
 * through the facade or the media engine and then read the counters and lists. A test normally
 * registers first, then emits calls and settles the loop before checking.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "support/fake_event_loop.h"
#include "support/fake_media_engine.h"
#include "support/fake_time.h"
#include "support/fake_voice_sip_facade.h"
#include "support/qt_test_application.h"

namespace nembra::testing {

// Where a task the test started stands: finished with a value or a failure, or still running.
template <typename T>
struct Outcome {
    bool done = false;
    // Optional, so T needs no default constructor and a failed task leaves it empty.
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts the task and returns at once. The caller and the running coroutine share the outcome, so
// either may let go of it first.
template <typename T>
std::shared_ptr<Outcome<T>> started(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    // The lambda captures nothing and takes both values as parameters, because parameters live in
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) -> QCoro::Task<> {
        try {
            outcome->value.emplace(co_await task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Set last, so whoever sees done as true also finds either the value or the error filled
        // in.
        outcome->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// A task without a value is wrapped to yield true, since Outcome cannot hold void. An exception
// still passes through co_await into the outcome.
inline std::shared_ptr<Outcome<bool>> started(QCoro::Task<> task) {
    return started([](QCoro::Task<> task) -> QCoro::Task<bool> {
        co_await task;
        co_return true;
    }(std::move(task)));
}

// The URL here differs from the sip.test endpoint given to the service, so a test can tell which
// of the two was used.
inline VoiceCredentials credentials(QString username = u"alice"_qs,
                                    QString password = u"secret"_qs) {
    return VoiceCredentials({.deviceId = u"device-1"_qs,
                             .username = std::move(username),
                             .password = std::move(password),
                             .realm = u"acme.example"_qs,
                             .webSocketUrl = u"wss://ignored.example:1"_qs,
                             .displayName = u"Alice Smith"_qs});
}

// The voice service on a fake facade, the fake media engine (on a fake stack loop) and fake
// time. Media results arrive when the test settles the loop.
class VoiceServiceHarness {
public:
    VoiceServiceHarness() {
        ensureCoreApplication();
        // Installed before the service is built, so an error reported through the hook during its
        // construction is kept too.
        errors.setHandler([this](std::exception_ptr error, const QString&) {
            reported.push_back(error);
            return true;
        });
        // One FakeTime serves as both clock and timers, so a single advance moves them together.
        service = std::make_unique<SipUaVoiceService>(SipUaVoiceServiceDependencies{
            .log = log,
            .clock = time,
            .timers = time,
            .media = media,
            .errors = errors,
            .facades = facades.factory(),
            .renderer = std::make_unique<FakeRemoteAudioRenderer>(renderer),
            .endpoint = {.host = u"sip.test"_qs, .port = 5065}});
        subscription = service->addStateListener([this] { ++notifications; });
        completedSubscription = service->addCompletedCallListener(
            [this](const CompletedVoiceCall& call) { completed.push_back(call); });
    }

    // The listeners capture this, so they are dropped first, and the service goes next while the
    // fakes it was given still exist.
    ~VoiceServiceHarness() {
        subscription.reset();
        completedSubscription.reset();
        service.reset();
    }

    // Runs what the media engine posted, and what that posts.
    void settle() {
        // Each round runs Qt events and then the stack loop, so work that hops between the two can
        // make up to twenty round trips. Fake time stands still here.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            loop.runPending();
        }
    }

    // Settles and moves fake time until the task has finished.
    template <typename T>
    void finish(const std::shared_ptr<Outcome<T>>& outcome,
                std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
        // Time moves only if settling was not enough. With the default step the limit is 400 x 50
        // ms, or 20 s of fake time, after which done simply stays false.
        for (int i = 0; i < 400 && !outcome->done; ++i) {
            settle();
            if (!outcome->done) {
                time.advance(step);
            }
        }
        // Runs work that the task posted as it finished, such as listener calls, before the test
        // looks at the results.
        settle();
    }

    // Turns an Outcome back into ordinary control flow: a failure is rethrown in the test, and a
    // task that never ends becomes a runtime_error instead of a hang.
    template <typename T>
    T await(QCoro::Task<T> task) {
        auto outcome = started(std::move(task));
        finish(outcome);
        if (!outcome->done) {
            throw std::runtime_error("the task did not finish");
        }
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        return *outcome->value;
    }
    void await(QCoro::Task<> task) {
        // The wrapper yields a bool, which selects the template overload above rather than calling
        // this one again.
        await(QCoro::Task<bool>([](QCoro::Task<> task) -> QCoro::Task<bool> {
            co_await task;
            co_return true;
        }(std::move(task))));
    }

    FakeVoiceSipFacade& facade() { return facades.current(); }
    const VoiceState& state() const { return service->state(); }

    // Configured, started and registered.
    void registerPhone() {
        // Configuration has to finish before facade() is asked for the current facade, which then
        // reports the registration.
        await(service->configure(credentials()));
        facade().reportRegistered();
    }

    // An incoming call the stack has just reported.
    std::shared_ptr<FakeVoiceSipCall> incomingCall(std::string id = "in-1",
                                                   std::string user = "201",
                                                   std::string name = "Bob Jones") {
        // The fields are filled in before emitCall, because listeners may read them during that
        // call. A second call in the same test needs its own id to be told apart.
        auto call = std::make_shared<FakeVoiceSipCall>();
        call->sessionId = std::move(id);
        call->callDirection = ortane::Direction::incoming;
        call->remoteUser = std::move(user);
        call->remoteName = std::move(name);
        facade().emitCall(call, ortane::CallStateEnum::CALL_INITIATION);
        return call;
    }

    // Builds the final state of a call. Pass nullopt as status for an ending that carries no
    // response code.
    static ortane::CallState ending(ortane::CallStateEnum state, ortane::Originator originator,
                                    std::optional<int> status, std::string cause) {
        ortane::CallState callState;
        callState.state = state;
        callState.originator = originator;
        callState.cause = ortane::ErrorCause{status, std::move(cause), std::nullopt};
        return callState;
    }

    // Members are built in declaration order, and later ones use earlier ones: log needs time and
    // redactor, errors needs console, and media needs loop. Keep that order.
    FakeTime time;
    LogRedactor redactor{u"salt"_qs};
    AppLog log{time, time, redactor, QString()};
    std::ostringstream console;
    UncaughtErrorHook errors{console};
    std::vector<std::exception_ptr> reported;
    ortane::testing::FakeEventLoop loop;
    ortane::testing::FakeMediaEngine media{loop};
    FakeVoiceSipFacades facades;
    // The service owns the renderer itself, so the test keeps this shared record to see what was
    // done with it.
    std::shared_ptr<FakeRemoteAudioRenderer::Record> renderer =
        std::make_shared<FakeRemoteAudioRenderer::Record>();
    std::unique_ptr<SipUaVoiceService> service;
    int notifications = 0;
    std::vector<CompletedVoiceCall> completed;
    ListenerSubscription subscription;
    ListenerSubscription completedSubscription;
};

}  // namespace nembra::testing
