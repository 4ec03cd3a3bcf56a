/*
 * Turns leveled log calls into events and hands them to one replaceable sink. The leveled methods
 * fill in the level and any error details, then meet in Logger::output, which calls the sink
 * directly. Filtering by level happens in the printer and not in the logger, so a different sink
 * receives trace events too.
 */
#include "ortane/base/logger.h"

#include <ctime>
#include <iostream>
#include <string>

#include "ortane/base/stack_trace_nj.h"

namespace ortane {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// Console colour of each level; debug prints without colour.
std::string_view levelColor(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
            return "\x1b[38;5;244m";
        case LogLevel::info:
            return "\x1b[38;5;12m";
        case LogLevel::warning:
            return "\x1b[38;5;208m";
        case LogLevel::error:
            return "\x1b[38;5;196m";
        case LogLevel::debug:
            break;
    }
    // An empty view makes colored() return the text bare, with no reset code either.
    return {};
}

std::string_view fileNameOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "yyyy-MM-dd HH:mm:ss." and the milliseconds without leading zeros, in local time.
std::string localTimestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // The re-entrant call fills the local struct instead of a static one shared between threads.
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S.", &local);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    long ms = static_cast<long>(millis.count());
    // Before the epoch the remainder is negative, so -250 becomes 750 and the result stays within
    // 0 to 999.
    if (ms < 0) {
        ms += 1000;
    }
    return buffer + std::to_string(ms);
}

// `where` must be handed down from the public method, whose default argument captures the caller's
// line; taking it here would name this file.
LogEvent makeEvent(LogLevel level, std::string_view message, std::source_location where) {
    LogEvent event;
    event.level = level;
    event.message = std::string(message);
    event.location = where;
    return event;
}

}  // namespace

std::string_view toString(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
            return "Level.trace";
        case LogLevel::debug:
            return "Level.debug";
        case LogLevel::info:
            return "Level.info";
        case LogLevel::warning:
            return "Level.warning";
        case LogLevel::error:
            return "Level.error";
    }
    return "Level.unknown";
}

// Keeps a reference to the stream, which must outlive the printer.
MyLogPrinter::MyLogPrinter(std::ostream& out, bool colors, WallClock clock)
    : out_(out), colors_(colors), clock_(std::move(clock)) {}

void MyLogPrinter::output(const LogEvent& event) {
    // Relies on the enumerators being declared in rising severity; trace is the one level below
    // the threshold.
    if (event.level < kLoggingLevel) {
        return;
    }
    // Events carry no time, so the stamp is the moment of printing.
    std::string line = "[" + localTimestamp(clock_()) + "] ";
    line += toString(event.level);
    line += ' ';
    line += fileNameOf(event.location.file_name());
    line += ':';
    line += std::to_string(event.location.line());
    line += " ::: ";
    line += event.message;
    out_ << colored(event.level, line) << '\n';
    // The error's text is printed without colour, unlike the line above it and the stack trace
    // below.
    if (event.error) {
        out_ << *event.error << '\n';
    }
    if (event.stackTrace) {
        out_ << colored(event.level, *event.stackTrace) << '\n';
    }
    // Pushes the event out at once, so its lines do not wait in the stream's buffer.
    out_.flush();
}

std::string MyLogPrinter::colored(LogLevel level, const std::string& text) const {
    const std::string_view color = levelColor(level);
    if (!colors_ || color.empty()) {
        return text;
    }
    return std::string(color) + text + std::string(kReset);
}

// The null sink is turned into the console printer by setSink.
Logger::Logger() : Logger(nullptr) {}

Logger::Logger(std::unique_ptr<LogSink> sink) {
    setSink(std::move(sink));
}

Logger::~Logger() = default;

void Logger::setSink(std::unique_ptr<LogSink> sink) {
    // Keeps sink_ non-null from construction on, which output() needs because it dereferences
    // without a check. The assignment destroys the previous sink.
    sink_ = sink ? std::move(sink) : std::make_unique<MyLogPrinter>(std::cerr);
}

void Logger::d(std::string_view message, std::source_location where) {
    output(makeEvent(LogLevel::debug, message, where));
}

void Logger::i(std::string_view message, std::source_location where) {
    output(makeEvent(LogLevel::info, message, where));
}

void Logger::w(std::string_view message, std::source_location where) {
    output(makeEvent(LogLevel::warning, message, where));
}

void Logger::e(std::string_view message, std::optional<std::string> error,
               std::optional<std::string> stackTrace, std::source_location where) {
    LogEvent event = makeEvent(LogLevel::error, message, where);
    event.error = std::move(error);
    event.stackTrace = std::move(stackTrace);
    output(std::move(event));
}

void Logger::e(std::string_view message, const StackTraceNJ& stackTrace,
               std::source_location where) {
    // The trace becomes text here, so sinks need not know StackTraceNJ.
    e(message, std::nullopt, stackTrace.toString(), where);
}

void Logger::log(LogLevel level, std::string_view message, std::source_location where) {
    output(makeEvent(level, message, where));
}

// The event lives just for this call, so a sink that keeps it must copy it.
void Logger::output(LogEvent event) {
    sink_->output(event);
}

}  // namespace ortane
