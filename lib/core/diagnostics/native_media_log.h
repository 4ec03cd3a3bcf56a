#pragma once

#include <string_view>

#include "ortane/base/logger.h"

namespace nembra {

// How much of its own log the media engine produces, least to most serious.
enum class NativeLogSeverity { verbose, info, warning };

constexpr std::string_view nativeLogSeverityName(NativeLogSeverity severity) {
    switch (severity) {
        case NativeLogSeverity::verbose:
            return "verbose";
        case NativeLogSeverity::info:
            return "info";
        case NativeLogSeverity::warning:
            return "warning";
    }
    return "warning";
}

// The media engine's native log, as the troubleshooting log sees it.
class NativeMediaLog {
public:
    virtual ~NativeMediaLog() = default;

    // From now on every native line of `severity` or worse reaches `logger` on the event loop, at
    // info level, as "webrtc: " followed by the line. A later call replaces both.
    virtual void route(ortane::Logger& logger, NativeLogSeverity severity) = 0;

    // No line reaches the routed logger after this returns.
    virtual void stop() = 0;
};

}  // namespace nembra
