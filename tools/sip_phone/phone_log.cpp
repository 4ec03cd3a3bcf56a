#include "tools/sip_phone/phone_log.h"

#include <QString>
#include <limits>
#include <string>

#include "lib/core/diagnostics/secret_redaction.h"

namespace ortane::tools {

namespace {

std::string masked(const std::string& text, const QStringList& secrets) {
    // Whole SIP messages are logged; none is cut.
    constexpr qsizetype kNoLimit = std::numeric_limits<int>::max();
    return nembra::redactSecretsWithin(QString::fromStdString(text), secrets, kNoLimit)
        .toStdString();
}

}  // namespace

void PhoneSecrets::registerSecret(std::string_view secret) {
    const QString text = QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size()));
    if (!text.isEmpty() && !secrets_.contains(text)) {
        secrets_.append(text);
    }
}

PhoneLogSink::PhoneLogSink(std::ostream& out, bool colors, LogLevel threshold,
                           const PhoneSecrets& secrets)
    : threshold_(threshold), secrets_(secrets), printer_(out, colors) {}

void PhoneLogSink::output(const LogEvent& event) {
    if (event.level < threshold_) {
        return;
    }
    LogEvent clean = event;
    clean.message = masked(event.message, secrets_.all());
    if (clean.error) {
        clean.error = masked(*clean.error, secrets_.all());
    }
    if (clean.stackTrace) {
        clean.stackTrace = masked(*clean.stackTrace, secrets_.all());
    }
    printer_.output(clean);
}

}  // namespace ortane::tools
