#pragma once

#include <QString>
#include <exception>
#include <variant>

#include "lib/core/diagnostics/log_redactor.h"

namespace nembra {

// The failure a log line reports: nothing, a text, a caught exception or a way to produce its
// text. Its text form is taken only when the line is written, by the redactor.
class LogFailure {
public:
    LogFailure() = default;
    LogFailure(QString text) : value_(std::move(text)) {}                        // NOLINT
    LogFailure(const char* text) : value_(QString::fromUtf8(text)) {}            // NOLINT
    LogFailure(const std::exception& error) : value_(describe(error)) {}         // NOLINT
    LogFailure(std::exception_ptr error) : value_(std::move(error)) {}           // NOLINT
    LogFailure(LogRedactor::TextForm textForm) : value_(std::move(textForm)) {}  // NOLINT

    bool isPresent() const { return !std::holds_alternative<std::monostate>(value_); }

    // The redacted text form; "[unprintable error]" when it cannot be produced.
    QString cleanedBy(const LogRedactor& redactor, int limit = LogRedactor::kDefaultLimit) const;

private:
    static LogRedactor::TextForm describe(const std::exception& error);

    std::variant<std::monostate, QString, std::exception_ptr, LogRedactor::TextForm> value_;
};

}  // namespace nembra
