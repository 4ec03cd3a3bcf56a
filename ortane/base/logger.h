#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace ortane {

class StackTraceNJ;

enum class LogLevel { trace, debug, info, warning, error };

// "Level.debug": the form the console printer shows.
std::string_view toString(LogLevel level);

struct LogEvent {
    LogLevel level = LogLevel::debug;
    std::string message;
    std::optional<std::string> error;       // the caught error's text
    std::optional<std::string> stackTrace;  // a stack trace's text form
    std::source_location location;          // where the stack wrote the line
};

// Where the stack's log lines go. The application attaches its own; the default prints to the
// console.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void output(const LogEvent& event) = 0;
};

// The default sink: one line per event at debug level or above, "[<local time>] Level.<name>
// <file>:<line> ::: <message>", then the error's and the stack trace's text when present.
class MyLogPrinter final : public LogSink {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit MyLogPrinter(std::ostream& out, bool colors = true,
                          WallClock clock = &std::chrono::system_clock::now);

    void output(const LogEvent& event) override;

    static constexpr LogLevel kLoggingLevel = LogLevel::debug;

private:
    std::string colored(LogLevel level, const std::string& text) const;

    std::ostream& out_;
    bool colors_;
    WallClock clock_;
};

// The stack's leveled logger. One instance is owned by whoever builds the stack and is passed by
// reference to every stack component; the facade replaces its sink with the application's.
class Logger {
public:
    Logger();  // prints to the console (MyLogPrinter on stderr)
    explicit Logger(std::unique_ptr<LogSink> sink);
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Later lines go to `sink`; a null sink restores the console printer.
    void setSink(std::unique_ptr<LogSink> sink);

    void d(std::string_view message, std::source_location where = std::source_location::current());
    void i(std::string_view message, std::source_location where = std::source_location::current());
    void w(std::string_view message, std::source_location where = std::source_location::current());
    void e(std::string_view message, std::optional<std::string> error = std::nullopt,
           std::optional<std::string> stackTrace = std::nullopt,
           std::source_location where = std::source_location::current());
    void e(std::string_view message, const StackTraceNJ& stackTrace,
           std::source_location where = std::source_location::current());
    void log(LogLevel level, std::string_view message,
             std::source_location where = std::source_location::current());

    void output(LogEvent event);

private:
    std::unique_ptr<LogSink> sink_;
};

}  // namespace ortane
