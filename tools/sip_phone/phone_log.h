#pragma once

#include <QStringList>
#include <ostream>
#include <string_view>

#include "lib/core/diagnostics/log_redactor.h"
#include "ortane/base/logger.h"
#include "ortane/base/secret_sink.h"

namespace ortane::tools {

// The secrets of a run: the password and every digest HA1 the stack learns, kept by the same
// redactor the application's log uses.
class PhoneSecrets final : public SecretSink {
public:
    PhoneSecrets();

    void registerSecret(std::string_view secret) override;

    const QStringList& all() const { return redactor_.secrets(); }
    const nembra::LogRedactor& redactor() const { return redactor_; }

private:
    nembra::LogRedactor redactor_;
};

// The stack's log of a run: lines at `threshold` and above, passed through the application's
// log redactor (secrets, authentication headers, media credentials and personal data masked),
// in the stack's console form. Colours only when `out` is a terminal.
class PhoneLogSink final : public LogSink {
public:
    PhoneLogSink(std::ostream& out, bool colors, LogLevel threshold, const PhoneSecrets& secrets);

    void output(const LogEvent& event) override;

private:
    LogLevel threshold_;
    const PhoneSecrets& secrets_;
    MyLogPrinter printer_;
};

}  // namespace ortane::tools
