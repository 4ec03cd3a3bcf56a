#pragma once

#include <QStringList>
#include <ostream>
#include <string_view>

#include "ortane/base/logger.h"
#include "ortane/base/secret_sink.h"

namespace ortane::tools {

// The secrets of a run: the password and every digest HA1 the stack learns.
class PhoneSecrets final : public SecretSink {
public:
    void registerSecret(std::string_view secret) override;

    const QStringList& all() const { return secrets_; }

private:
    QStringList secrets_;
};

// The stack's log of a run: lines at `threshold` and above, with every secret masked, in the
// stack's console form. Colours only when `out` is a terminal.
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
