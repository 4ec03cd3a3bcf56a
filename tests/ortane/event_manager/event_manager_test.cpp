/*
 * Checks how EventManager keeps its callbacks per event class and runs them when an event is
 * emitted. The fixture joins three parts: callbacks made by record() append their name to calls,
 * the manager writes its complaints to the logger, and the sink stores those in lines. A test
 * registers, emits and then compares the order of names or the stored log lines. The last test
 * covers the text form of ErrorCause.
 */
#include "ortane/event_manager/event_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"

namespace ortane {
namespace {

// Stores a copy of each log event in a vector owned by the fixture, so tests can read the lines
// while the logger owns the sink.
class RecordingSink final : public LogSink {
public:
    explicit RecordingSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    std::vector<LogEvent>& events_;
};

class EventManagerTest : public ::testing::Test {
protected:
    std::vector<std::string> calls;
    // The order of these members matters: the logger's sink refers to lines and the manager is
    // built on the logger, so each has to be built before, and destroyed after, the one that uses
    // it.
    std::vector<LogEvent> lines;
    Logger logger{std::make_unique<RecordingSink>(lines)};
    EventManager events{logger};

    // Each call makes a new callback with an identity of its own, even for the same name. A test
    // that wants to register again or remove has to keep the returned object.
    EventCallback record(const std::string& name) {
        // The name is captured by value because the callback outlives the argument.
        return EventCallback::of<EventCallFailed>(
            [this, name](const EventCallFailed&) { calls.push_back(name); });
    }

    std::vector<LogEvent> linesAt(LogLevel level) const {
        std::vector<LogEvent> found;
        for (const auto& line : lines) {
            if (line.level == level) {
                found.push_back(line);
            }
        }
        return found;
    }
};

TEST_F(EventManagerTest, CallsInRegistrationOrderAndReRegistrationMovesToTheEnd) {
    auto a = record("a");
    auto b = record("b");
    auto c = record("c");
    events.on(a);
    events.on(b);
    events.on(c);
    events.on(a);  // registered again: moves behind c, still called once

    events.emit(EventCallFailed{});
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(EventManagerTest, DeliversOnlyToTheExactClass) {
    int baseCalls = 0;
    int failedCalls = 0;
    // Counts events of the other class, to show that emitting EventCallFailed does not reach
    // listeners of EventCallEnded.
    events.on<EventCallEnded>([&](const EventCallEnded&) { ++baseCalls; });
    events.on<EventCallFailed>([&](const EventCallFailed& event) {
        ++failedCalls;
        EXPECT_EQ(event.cause.status_code, 486);
        EXPECT_EQ(event.id(), "session-1");
    });

    EventCallFailed failed(nullptr, "session-1");
    failed.cause.status_code = 486;
    events.emit(failed);
    events.emit(EventSocketConnected{});  // nobody listens: nothing happens

    EXPECT_EQ(failedCalls, 1);
    EXPECT_EQ(baseCalls, 0);
    // An event made without an id reports none, not an empty text.
    EXPECT_FALSE(EventCallEnded{}.id().has_value());
}

TEST_F(EventManagerTest, RemovalIsByIdentityNotByBehaviour) {
    auto first = record("same");
    auto second = record("same");  // made separately: a different callback
    events.on(first);
    events.on(second);
    // A copy shares the identity of its original, so removing the copy removes first.
    EventCallback copy = first;

    events.remove(copy);
    events.emit(EventCallFailed{});
    EXPECT_EQ(calls, (std::vector<std::string>{"same"}));

    // Both callbacks write "same", so the list above cannot tell which one was left. This removal
    // empties the list without a warning, which shows that it was second.
    events.remove(second);
    EXPECT_FALSE(events.hasListeners<EventCallFailed>());
    EXPECT_TRUE(linesAt(LogLevel::warning).empty());
}

TEST_F(EventManagerTest, RemovingAnUnknownCallbackWarnsOnlyWhenTheClassHasAList) {
    // The temporary callback was not registered anywhere, and no list exists for its class yet, so
    // there is nothing to warn about.
    events.remove(record("never"));  // no list for the class: silent
    EXPECT_TRUE(lines.empty());

    auto registered = record("x");
    events.on(registered);
    events.remove(registered);
    events.remove(registered);  // the list exists but is empty now
    // Two removals but one warning: the first found its callback, the second did not.
    const auto warnings = linesAt(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Failed to remove any listeners for EventType EventCallFailed");
}

TEST_F(EventManagerTest, EmissionWorksOnTheListAsItWasWhenItBegan) {
    // Optional because the callback has to name itself: the lambda refers to self, which gets its
    // value only once the callback is built.
    std::optional<EventCallback> self;
    EventCallback victim = record("victim");
    EventCallback late = record("late");
    self = EventCallback::of<EventCallFailed>([&](const EventCallFailed&) {
        calls.push_back("self");
        // Changes the list in the middle of the emission: self and victim go, late comes in.
        events.remove(*self);
        events.remove(victim);
        events.on(late);
    });
    events.on(*self);
    events.on(victim);

    events.emit(EventCallFailed{});
    // The running emission still calls victim, already removed, and does not call late, already
    // added. The changes show in the next emission, where late is the one left.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "victim"}));

    calls.clear();
    events.emit(EventCallFailed{});
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST_F(EventManagerTest, AFailingCallbackIsLoggedAndTheOthersStillRun) {
    // Registered first, so the exception is thrown before "after" gets its turn.
    events.on<EventCallFailed>(
        [](const EventCallFailed&) { throw std::runtime_error("handler broke"); });
    events.on(record("after"));

    EXPECT_NO_THROW(events.emit(EventCallFailed{}));
    EXPECT_EQ(calls, (std::vector<std::string>{"after"}));
    const auto errors = linesAt(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    // The log line is the text of the exception, without anything added.
    EXPECT_EQ(errors[0].message, "handler broke");
}

TEST_F(EventManagerTest, CallbacksMayEmitAgain) {
    events.on<EventSocketConnecting>([&](const EventSocketConnecting&) {
        calls.push_back("connecting");
        // The inner emission runs to its end inside the outer one.
        events.emit(EventSocketConnected{});
    });
    events.on<EventSocketConnected>(
        [&](const EventSocketConnected&) { calls.push_back("connected"); });
    events.emit(EventSocketConnecting{});
    EXPECT_EQ(calls, (std::vector<std::string>{"connecting", "connected"}));
}

TEST_F(EventManagerTest, AddAllEventHandlersTakesOverEveryCallbackInOrder) {
    EventManager options(logger);
    auto a = record("a");
    auto b = record("b");
    options.on(a);
    options.on(b);
    options.on<EventCallAccepted>([&](const EventCallAccepted&) { calls.push_back("accepted"); });
    // Already present before the takeover. Adding a gives b, a; adding b again moves it to the
    // end, so the result is a, b with b called once.
    events.on(b);

    // The callbacks keep their identity on the way into the other manager; otherwise b would be
    // called twice.
    events.addAllEventHandlers(options);
    events.emit(EventCallFailed{});
    events.emit(EventCallAccepted{});
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "accepted"}));
}

TEST(ErrorCauseTest, Text) {
    // Absent parts are written as null, while a code of 0, as in the next check, is a real value
    // and is written as 0.
    EXPECT_EQ(ErrorCause{}.toString(), "Code: [null], Cause: null, Reason: null");
    EXPECT_EQ((ErrorCause{0, "disconnect", "close by local"}.toString()),
              "Code: [0], Cause: disconnect, Reason: close by local");
    EXPECT_EQ((ErrorCause{486, std::nullopt, "Busy Here"}.toString()),
              "Code: [486], Cause: null, Reason: Busy Here");
}

}  // namespace
}  // namespace ortane
