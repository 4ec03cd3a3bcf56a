/*
 * Follows a log line from the call to the printed text, along with the stack traces that may
 * travel with it. A trace is parsed from text into frames and formatted back to short "file:line"
 * rows. Logger turns calls into LogEvent values and hands them to the sink it owns, which
 * RecordingSink replaces so that the events can be inspected. The printer tests write to a string
 * stream, and the one that checks the timestamp supplies its own clock.
 */
#include "ortane/base/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "ortane/base/stack_trace_nj.h"

namespace ortane {
namespace {

// Frame i carries line number i + 1, so the frame with index 3 is expected back as "f3.cpp:4". The
// column 7 is there to be dropped.
std::string frameLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "#" + std::to_string(i) + "      member" + std::to_string(i) +
                " (file:///src/ortane/f" + std::to_string(i) + ".cpp:" + std::to_string(i + 1) +
                ":7)\n";
    }
    return text;
}

// The skip counts lines of text, not recognised frames: in the first case "not a frame" uses up
// the single skip and main.cpp remains. Lines that are not frames are left out of the result, and
// a frame without a line number gets 0.
TEST(StackTraceNJTest, Formatting) {
    const struct {
        std::string stack;
        int skipFrames;
        int methodCount;
        std::string expected;
    } cases[] = {
        {"not a frame\n#0   main (/a/b/main.cpp:12:3)\n", 1, 10, "main.cpp:12"},
        {"#0   main (/a/b/main.cpp:12:3)\n#1   run (/a/run.cpp:4)\n", 1, 10, "run.cpp:4"},
        {"#0   anonymous (/a/b/no_line.cpp)\n", 0, 10, "no_line.cpp:0"},
        {"#0   f (file:///x/y.cpp:5)\njunk\n#1   g (z.cpp:6)", 0, 10, "y.cpp:5\nz.cpp:6"},
        {frameLines(15), 0, 10,
         "f0.cpp:1\nf1.cpp:2\nf2.cpp:3\nf3.cpp:4\nf4.cpp:5\nf5.cpp:6\nf6.cpp:7\nf7.cpp:8\n"
         "f8.cpp:9\nf9.cpp:10"},
        {frameLines(15), 3, 1, "f3.cpp:4"},
        {"no frames here\nat all", 0, 10, "no frames here\nat all"},
        {"#0   main (/a/b/main.cpp:12:3)\n", 1, 10, "#0   main (/a/b/main.cpp:12:3)\n"},
    };
    for (const auto& c : cases) {
        const StackTraceNJ trace(c.stack, c.skipFrames);
        // formatStackTrace gives nullopt when no frame is left, and the unchanged input then
        // stands in. That is why the last case expects the raw line back, although it was the one
        // skipped.
        EXPECT_EQ(trace.formatStackTrace(c.methodCount).value_or(trace.stackTrace()), c.expected)
            << c.stack;
        // toString takes no count and is expected to stop at ten frames, so it is compared only in
        // the cases that ask for ten.
        if (c.methodCount == 10) {
            EXPECT_EQ(trace.toString(), c.expected);
        }
    }
}

TEST(StackTraceNJTest, FramesKeepPathsAndLineNumbers) {
    const StackTraceNJ trace("#0   f (file:///x/y.cpp:5:1)\n#1   g (z.cpp:x)\n");
    const std::vector<Stackframe> expected = {{"/x/y.cpp", 5}, {"z.cpp:x", 0}};
    EXPECT_EQ(trace.frames(), expected);
    EXPECT_FALSE(StackTraceNJ("").formatStackTrace().has_value());
}

TEST(StackTraceNJTest, CaptureStartsAtTheCaller) {
    const StackTraceNJ trace = StackTraceNJ::capture();
    ASSERT_FALSE(trace.frames().empty());
    EXPECT_TRUE(trace.stackTrace().starts_with("#0 ")) << trace.stackTrace();
    // Both captures are made from this same function, so skipping one more frame must shorten the
    // trace by exactly one.
    EXPECT_EQ(StackTraceNJ::capture(1).frames().size() + 1, trace.frames().size());
    EXPECT_EQ(trace.formatStackTrace(1)->find('\n'), std::string::npos);
}

// The logger owns its sink and destroys it, so the events are kept in a vector that belongs to the
// test. That vector must outlive the logger, which is why the tests declare it first.
class RecordingSink final : public LogSink {
public:
    explicit RecordingSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    std::vector<LogEvent>& events_;
};

TEST(LoggerTest, CallsReachTheSinkWithLevelAndCallerLocation) {
    std::vector<LogEvent> events;
    Logger logger(std::make_unique<RecordingSink>(events));
    // Has to stay directly above the call whose location is checked, since it computes the number
    // of the next line.
    const int line = __LINE__ + 1;
    logger.d("connect()");
    logger.i("info");
    logger.w("warn");
    logger.log(LogLevel::debug, "media");
    logger.e("failed", std::string("boom"), std::string("trace"));
    // A StackTraceNJ as the second argument fills the stack trace field with its formatted text
    // and leaves the error empty.
    logger.e("Not connected, you will need to register.", StackTraceNJ("#0 f (/a/b.cpp:3)"));

    // Stops the test on a wrong count, because the code below indexes both the events and the six
    // expected levels.
    ASSERT_EQ(events.size(), 6u);
    const LogLevel levels[] = {LogLevel::debug, LogLevel::info,  LogLevel::warning,
                               LogLevel::debug, LogLevel::error, LogLevel::error};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].level, levels[i]);
    }
    EXPECT_EQ(events[0].message, "connect()");
    EXPECT_EQ(events[0].location.line(), static_cast<unsigned>(line));
    EXPECT_TRUE(std::string_view(events[0].location.file_name()).ends_with("logger_test.cpp"));
    EXPECT_EQ(events[4].error, "boom");
    EXPECT_EQ(events[4].stackTrace, "trace");
    EXPECT_EQ(events[5].error, std::nullopt);
    EXPECT_EQ(events[5].stackTrace, "b.cpp:3");
}

TEST(LoggerTest, ReplacingTheSinkSendsLaterLinesToTheNewOne) {
    std::vector<LogEvent> first;
    std::vector<LogEvent> second;
    Logger logger(std::make_unique<RecordingSink>(first));
    logger.d("one");
    logger.setSink(std::make_unique<RecordingSink>(second));
    logger.d("two");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].message, "two");
}

TEST(MyLogPrinterTest, PrintsDebugAndAboveWithColoursOnTheColouredLevels) {
    // The fixed time ends in 5 milliseconds, which is printed as ".5" without leading zeros.
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000005));
    std::ostringstream out;
    Logger logger(std::make_unique<MyLogPrinter>(out, true, [at] { return at; }));
    logger.log(LogLevel::trace, "hidden");
    const int line = __LINE__ + 1;
    logger.d("plain");
    logger.e("bad", std::string("the error"), std::string("a.cpp:1"));

    const std::string prefix = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.5\] )";
    const std::string where = "logger_test.cpp:" + std::to_string(line);
    // The date and hour are matched only as digits, so the local time zone does not matter. The
    // error text stands uncoloured between the coloured message and the coloured trace. As
    // regex_match must consume the whole output, a printed trace-level line would fail the test.
    const std::regex expected(prefix + "Level.debug " + where + " ::: plain\n" +
                              "\x1b\\[38;5;196m" + prefix +
                              "Level.error logger_test.cpp:\\d+ ::: bad" +
                              "\x1b\\[0m\nthe error\n\x1b\\[38;5;196ma.cpp:1\x1b\\[0m\n");
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
}

TEST(MyLogPrinterTest, WithoutColoursPrintsNoEscapes) {
    std::ostringstream out;
    MyLogPrinter printer(out, false);
    // With neither an error nor a stack trace, the message must be the last thing printed.
    printer.output(LogEvent{LogLevel::warning, "careful", std::nullopt, std::nullopt, {}});
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    EXPECT_NE(out.str().find("] Level.warning "), std::string::npos);
    EXPECT_TRUE(out.str().ends_with(" ::: careful\n"));
}

}  // namespace
}  // namespace ortane
