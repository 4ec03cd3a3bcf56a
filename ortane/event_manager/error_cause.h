#pragma once

#include <optional>
#include <string>

namespace ortane {

// Why something failed, as the stack's events and states report it. Any of the three parts may
// be missing; nothing changes a cause once it has been reported.
struct ErrorCause {
    // The status code of the response behind the failure; 0 where there was no response.
    std::optional<int> status_code;
    // A short fixed cause word or text ("error", "disconnect", "Request Timeout", ...).
    std::optional<std::string> cause;
    // The response's reason phrase, or a free explanation.
    std::optional<std::string> reason_phrase;

    // "Code: [<code>], Cause: <cause>, Reason: <reason>", each missing part written "null".
    std::string toString() const;

    bool operator==(const ErrorCause&) const = default;
};

}  // namespace ortane
