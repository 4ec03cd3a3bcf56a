/*
 * Checks that Qt messages, escaped exceptions and terminations reach both the journal and the log,
 * and that handlers set earlier still run and are put back. A typical test builds
 * DiagnosticErrorHandlers on the fixture's journal, log and hook, calls install(), raises an error
 * and reads it back through journalEvents() and logLines(). The message and terminate handlers
 * belong to the whole process, so an installed instance must be destroyed before the fixture,
 * which then restores the message handler it found.
 */
#include "lib/core/diagnostics/diagnostic_error_handlers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <coroutine>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_delay.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::FakeDelay;
using testing::FakeTime;

// The messages that reached the handler installed before the diagnostic one.
QStringList& earlierHandlerMessages() {
    static QStringList messages;
    return messages;
}

void earlierHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    earlierHandlerMessages() << message;
}

// Suspends until `delay` has passed on the fake clock. Keep it in a named local: g++ 12 destroys
// a temporary awaiter in a co_await expression twice.
QCoro::Task<> failAfter(FakeTime& time, std::chrono::milliseconds delay) {
    FakeDelay wait{time, delay, nullptr};
    co_await wait;
    throw std::runtime_error("late failure");
}

QCoro::Task<> failAtOnce() {
    throw std::runtime_error("early failure");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself and not be held in the returned task.
    co_return;
}

QCoro::Task<> succeedAfter(FakeTime& time, std::chrono::milliseconds delay) {
    FakeDelay wait{time, delay, nullptr};
    co_await wait;
}

class DiagnosticErrorHandlersTest : public ::testing::Test {
protected:
    DiagnosticErrorHandlersTest() {
        earlierHandlerMessages().clear();
        // Set before a test calls install(), so this is the handler that the diagnostic one finds
        // and passes messages on to.
        outerHandler_ = qInstallMessageHandler(&earlierHandler);
    }
    ~DiagnosticErrorHandlersTest() override { qInstallMessageHandler(outerHandler_); }

    // Reduces the records to their event kinds, in journal order, so a test can compare the whole
    // list at once.
    std::vector<DiagnosticEvent> journalEvents() const {
        std::vector<DiagnosticEvent> events;
        for (const auto& record : journal.events()) {
            events.push_back(record.event);
        }
        return events;
    }

    QList<AppLogEntry> logLines(const QString& operation) {
        QList<AppLogEntry> lines;
        for (const auto& entry : log.entries()) {
            // The operation is optional. An entry without one compares unequal to any string and
            // is skipped.
            if (entry.operation() == operation) {
                lines << entry;
            }
        }
        return lines;
    }

    // The order of these members matters: the log uses time and redactor, the journal uses the
    // log, and the hook prints to the console stream. Destruction runs in reverse, so no member
    // outlives what it was built on.
    FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 4242};
    std::ostringstream console;
    UncaughtErrorHook platformHook{console};

private:
    QtMessageHandler outerHandler_ = nullptr;
};

TEST_F(DiagnosticErrorHandlersTest, QtMessagesAreRecordedThenPassedToTheEarlierHandler) {
    {
        // The inner block ends the life of the handlers before the last message is sent, and their
        // destructor uninstalls them.
        DiagnosticErrorHandlers handlers(journal, log, platformHook);
        ASSERT_TRUE(handlers.install());

        qCritical("scene graph lost its context");
        qWarning("binding loop detected");
        qDebug("just chatter");

        // Just the critical message becomes a journal event. The warning goes to the log alone and
        // the debug line to neither, yet all three are passed on.
        EXPECT_EQ(journalEvents(), std::vector{DiagnosticEvent::frameworkError});
        const auto errors = logLines(DiagnosticErrorHandlers::kFrameworkErrorOperation);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].level(), LogSeverity::error);
        EXPECT_EQ(errors[0].message(),
                  QStringLiteral("Operation failed: scene graph lost its context"));
        const auto warnings = logLines(DiagnosticErrorHandlers::kFrameworkWarningOperation);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].level(), LogSeverity::warning);
        EXPECT_EQ(earlierHandlerMessages(), QStringList({"scene graph lost its context",
                                                         "binding loop detected", "just chatter"}));
    }

    // Uninstalled: the earlier handler is current again and nothing more is recorded.
    qCritical("after teardown");
    EXPECT_EQ(earlierHandlerMessages().last(), QStringLiteral("after teardown"));
    EXPECT_EQ(journalEvents().size(), 1u);
}

TEST_F(DiagnosticErrorHandlersTest, MessagesFromOtherThreadsAreRecordedOnTheOwnerLoop) {
    // Handing a message to the owner's thread goes through Qt's event loop, which needs an
    // application object.
    testing::ensureCoreApplication();

    DiagnosticErrorHandlers handlers(journal, log, platformHook);
    ASSERT_TRUE(handlers.install());
    // After join() the message has surely been sent, so an empty journal means that it is waiting
    // for the loop and not that the thread was slow.
    std::thread([] { qCritical("decoder thread failed"); }).join();
    EXPECT_TRUE(journalEvents().empty());  // nothing touched the log off its thread

    testing::processEventsUntil([&] { return !journalEvents().empty(); });
    EXPECT_EQ(journalEvents(), std::vector{DiagnosticEvent::frameworkError});
    EXPECT_EQ(logLines(DiagnosticErrorHandlers::kFrameworkErrorOperation).size(), 1);
}

TEST_F(DiagnosticErrorHandlersTest, PlatformErrorIsRecordedAndLeftUnhandled) {
    int earlierCalls = 0;
    // Must be set before install(), which keeps it as the earlier handler and goes on calling it.
    platformHook.setHandler([&](std::exception_ptr error, const QString& stackTrace) {
        ++earlierCalls;
        EXPECT_EQ(uncaughtErrorText(error), QStringLiteral("socket vanished"));
        EXPECT_EQ(stackTrace, QStringLiteral("main.cpp:7"));
        return true;  // claims it, which must not stop the hook's own reporting
    });
    DiagnosticErrorHandlers handlers(journal, log, platformHook);
    ASSERT_TRUE(handlers.install());

    platformHook.report(std::make_exception_ptr(std::runtime_error("socket vanished")),
                        QStringLiteral("main.cpp:7"));

    EXPECT_EQ(earlierCalls, 1);
    EXPECT_EQ(journalEvents(), std::vector{DiagnosticEvent::platformError});
    EXPECT_EQ(journal.events().front().result, DiagnosticResult::failed);
    const auto lines = logLines(DiagnosticErrorHandlers::kPlatformErrorOperation);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].message(), QStringLiteral("Operation failed: socket vanished"));
    EXPECT_EQ(lines[0].stack(), QStringLiteral("main.cpp:7"));
    // The error is printed although it was recorded and the earlier handler returned true.
    EXPECT_NE(console.str().find("Unhandled error: socket vanished"), std::string::npos);
}

// The process's hook prints what nobody handled only after the log's redactor cleaned it.
TEST_F(DiagnosticErrorHandlersTest, TheConsolePrintOfAnUnhandledErrorIsCleaned) {
    redactor.registerSecrets({QStringLiteral("pw-88x-secret")});
    std::ostringstream printed;
    // The lambda uses the fixture's redactor, which outlives this local hook.
    UncaughtErrorHook cleaned(printed,
                              [this](const QString& text) { return redactor.clean(text); });
    DiagnosticErrorHandlers handlers(journal, log, cleaned);
    ASSERT_TRUE(handlers.install());

    cleaned.report(std::make_exception_ptr(std::runtime_error("register refused pw-88x-secret")),
                   QStringLiteral("at pw-88x-secret.cpp:3"));
    // The secret is in the error text and in the stack, so the search covers the whole output and
    // not just the first line.
    EXPECT_EQ(printed.str().find("pw-88x-secret"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("Unhandled error: register refused [redacted]"), std::string::npos)
        << printed.str();
    EXPECT_EQ(logLines(DiagnosticErrorHandlers::kPlatformErrorOperation).size(), 1);
}

TEST_F(DiagnosticErrorHandlersTest, EscapingCallbacksAndDetachedTasksReachTheHook) {
    DiagnosticErrorHandlers handlers(journal, log, platformHook);
    ASSERT_TRUE(handlers.install());

    platformHook.guard([] {});
    // A callback that returns and a task that ends well must leave no trace in the journal.
    platformHook.detach(succeedAfter(time, 10ms), QStringLiteral("test.succeed"));
    time.advance(10ms);
    EXPECT_TRUE(journalEvents().empty());

    platformHook.guard([] { throw std::logic_error("slot threw"); });
    platformHook.detach(failAtOnce(), QStringLiteral("test.early"));
    platformHook.detach(failAfter(time, 50ms), QStringLiteral("test.late"));
    // The guarded throw and the task that fails at once are reported before time moves. The late
    // one follows after 50 ms, which makes three.
    EXPECT_EQ(journalEvents().size(), 2u);
    time.advance(50ms);

    QStringList messages;
    for (const auto& line : logLines(DiagnosticErrorHandlers::kPlatformErrorOperation)) {
        messages << line.message();
    }
    // A detached task's label is put before its error text, as there is no caller left to tell
    // where it came from. A guarded callback has no label.
    EXPECT_EQ(messages, QStringList({"Operation failed: slot threw",
                                     "Operation failed: test.early: early failure",
                                     "Operation failed: test.late: late failure"}));
    EXPECT_EQ(journalEvents().size(), 3u);
}

TEST_F(DiagnosticErrorHandlersTest, OneInstanceHoldsTheHooksAndTheLastPutsThemBack) {
    // Held by pointer so that it can be destroyed halfway through, while the second instance is
    // still alive.
    auto first = std::make_unique<DiagnosticErrorHandlers>(journal, log, platformHook);
    ASSERT_TRUE(first->install());
    EXPECT_TRUE(first->install());  // a second call on the same instance changes nothing

    DiagnosticErrorHandlers second(journal, log, platformHook);
    EXPECT_FALSE(second.install());

    qCritical("once");
    // Two instances exist but one holds the hooks, so the message is recorded once.
    EXPECT_EQ(journalEvents().size(), 1u);

    first.reset();
    platformHook.report(std::make_exception_ptr(std::runtime_error("after")));
    // With the first instance gone the hook falls back to printing: the journal count stays at 1.
    EXPECT_EQ(journalEvents().size(), 1u);
    EXPECT_NE(console.str().find("Unhandled error: after"), std::string::npos);
    // Having been refused earlier does not spoil the instance: it can take the hooks once they are
    // released.
    EXPECT_TRUE(second.install());  // free again
}

TEST_F(DiagnosticErrorHandlersTest, TerminationIsRecordedWithItsErrorAndStack) {
    DiagnosticErrorHandlers handlers(journal, log, platformHook);
    // Called directly, so install() is not needed and the process keeps running.
    handlers.recordTermination(std::make_exception_ptr(std::runtime_error("fatal state")));
    // std::terminate() can run with no exception in flight. Null stands for that case and gets a
    // fixed text.
    handlers.recordTermination(nullptr);

    const auto lines = logLines(DiagnosticErrorHandlers::kPlatformErrorOperation);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].message(), QStringLiteral("Operation failed: fatal state"));
    // No stack was passed in, so the one in the entry was added while recording.
    EXPECT_TRUE(lines[0].stack().has_value());
    EXPECT_EQ(lines[1].message(),
              QStringLiteral("Operation failed: terminate called without an active exception"));
    EXPECT_EQ(journalEvents(),
              std::vector({DiagnosticEvent::platformError, DiagnosticEvent::platformError}));
}

// A terminate handler takes no arguments, so the journal it has to inspect is reached through this
// pointer.
const AppDiagnostics* journalSeenAtTermination = nullptr;

[[noreturn]] void earlierTerminate() {
    std::fprintf(stderr, "earlier terminate handler ran after %zu journal events\n",
                 journalSeenAtTermination->events().size());
    // A terminate handler must not return. The line printed before this is what the death test
    // matches.
    std::abort();
}

TEST_F(DiagnosticErrorHandlersTest, TerminateChainsToTheEarlierHandler) {
    // This style runs the test again in a new process, which avoids forking while other threads
    // may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The earlier handler has to be set before install(), or it would replace the diagnostic one
    // and not be called by it. The count of 1 in the expected text proves that the termination was
    // journalled before the chain went on. The block runs in the child process, so the parent's
    // terminate handler and pointer stay unchanged.
    EXPECT_DEATH(
        {
            journalSeenAtTermination = &journal;
            std::set_terminate(&earlierTerminate);
            DiagnosticErrorHandlers handlers(journal, log, platformHook);
            handlers.install();
            std::terminate();
        },
        "earlier terminate handler ran after 1 journal events");
}

}  // namespace
}  // namespace nembra
