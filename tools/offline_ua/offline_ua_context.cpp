/*
 * Gathers error-level log text in a list the context owns and the sink refers to, until
 * takeErrors() moves it out and empties it.
 */
#include "tools/offline_ua/offline_ua_context.h"

#include <utility>

namespace ortane::tools {

void ErrorCollector::output(const LogEvent& event) {
    if (event.level == LogLevel::error) {
        errors_.push_back(event.message);
    }
}

OfflineUaContext::OfflineUaContext()
    : uri_("sip", "offline", "offline.invalid"),
      logger_(std::make_unique<ErrorCollector>(errors_)) {}

std::vector<std::string> OfflineUaContext::takeErrors() {
    return std::exchange(errors_, {});
}

}  // namespace ortane::tools
