#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ortane/base/logger.h"

namespace nembra {

// Where the media engine writes its lines; the composition root binds it to the stack's logger.
// An empty sink drops them.
class MediaLog {
public:
    using Sink = std::function<void(ortane::LogLevel, std::string_view)>;

    MediaLog() = default;
    explicit MediaLog(Sink sink) : sink_(std::move(sink)) {}

    void debug(std::string_view line) const { write(ortane::LogLevel::debug, line); }
    void info(std::string_view line) const { write(ortane::LogLevel::info, line); }
    void warning(std::string_view line) const { write(ortane::LogLevel::warning, line); }
    void error(std::string_view line) const { write(ortane::LogLevel::error, line); }

private:
    void write(ortane::LogLevel level, std::string_view line) const {
        if (sink_) {
            sink_(level, line);
        }
    }

    Sink sink_;
};

}  // namespace nembra
