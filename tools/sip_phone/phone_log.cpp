/*
 * Masks secrets in the stack's log before it is printed. The sink holds a reference to the run's
 * secrets and asks their redactor anew for each line, so a secret registered midway is known for
 * the lines after it; the secrets must therefore outlive the sink.
 */
#include "tools/sip_phone/phone_log.h"

#include <QRandomGenerator>
#include <QString>
#include <limits>
#include <string>

namespace ortane::tools {

namespace {

std::string masked(const std::string& text, const nembra::LogRedactor& redactor) {
    // Whole SIP messages are logged; the redactor's own input limit is the only cut.
    constexpr int kNoLimit = std::numeric_limits<int>::max();
    return redactor.clean(QString::fromStdString(text), kNoLimit).toStdString();
}

}  // namespace

PhoneSecrets::PhoneSecrets()
    : redactor_(QString::number(QRandomGenerator::global()->generate64(), 36)) {}

void PhoneSecrets::registerSecret(std::string_view secret) {
    redactor_.registerSecrets(
        {QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size()))});
}

PhoneLogSink::PhoneLogSink(std::ostream& out, bool colors, LogLevel threshold,
                           const PhoneSecrets& secrets)
    : threshold_(threshold), secrets_(secrets), printer_(out, colors) {}

void PhoneLogSink::output(const LogEvent& event) {
    // Checked first, so that lines below the threshold cost no masking.
    if (event.level < threshold_) {
        return;
    }
    // The event is const, so the masked texts go into a copy.
    LogEvent clean = event;
    clean.message = masked(event.message, secrets_.redactor());
    if (clean.error) {
        clean.error = masked(*clean.error, secrets_.redactor());
    }
    if (clean.stackTrace) {
        clean.stackTrace = masked(*clean.stackTrace, secrets_.redactor());
    }
    printer_.output(clean);
}

}  // namespace ortane::tools
