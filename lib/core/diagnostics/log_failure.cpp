#include "lib/core/diagnostics/log_failure.h"

#include <stdexcept>

namespace nembra {

LogRedactor::TextForm LogFailure::describe(const std::exception& error) {
    // what() is read now: the exception object may be gone by the time the line is written.
    try {
        return [text = QString::fromUtf8(error.what())] { return text; };
    } catch (...) {
        return []() -> QString { throw std::runtime_error("no text form"); };
    }
}

QString LogFailure::cleanedBy(const LogRedactor& redactor, int limit) const {
    return std::visit(
        [&](const auto& value) -> QString {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::monostate>) {
                return redactor.clean(QString(), limit);
            } else {
                return redactor.clean(value, limit);
            }
        },
        value_);
}

}  // namespace nembra
