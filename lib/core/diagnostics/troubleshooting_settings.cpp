/*
 * Turns the capture settings into a small JSON object and back. Writing joins the text by hand,
 * which keeps the members in one fixed order, while reading goes through Qt's parser and falls
 * back member by member, so one bad value does not cost the others.
 */
#include "lib/core/diagnostics/troubleshooting_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "lib/core/diagnostics/compact_json_writer.h"
#include "lib/core/diagnostics/json_text_form.h"

namespace nembra {

QByteArray TroubleshootingSettings::encode() const {
    const QString startedAt =
        captureStartedAt ? jsonStringLiteral(captureStartedAt->toIsoUtc()) : QStringLiteral("null");
    return (QStringLiteral("{\"enabled\":") + (captureEnabled ? "true" : "false") +
            QStringLiteral(",\"level\":") + jsonStringLiteral(logSeverityName(verbosity)) +
            QStringLiteral(",\"startedAt\":") + startedAt +
            (reducedMotion ? QStringLiteral(",\"reducedMotion\":true") : QString()) +
            QLatin1Char('}'))
        .toUtf8();
}

std::optional<TroubleshootingSettings> TroubleshootingSettings::decode(const QByteArray& text) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    TroubleshootingSettings settings;
    // Compared as JSON values, so the text "true", the number 1 and a missing member all count as
    // off.
    settings.captureEnabled = object.value(QStringLiteral("enabled")) == QJsonValue(true);
    settings.reducedMotion = object.value(QStringLiteral("reducedMotion")) == QJsonValue(true);
    settings.verbosity = logSeverityFromName(object.value(QStringLiteral("level")).toString())
                             .value_or(LogSeverity::debug);
    const auto startedAt = object.value(QStringLiteral("startedAt"));
    // The null that encode() writes for no start time is not undefined, so it goes through
    // parseIso() as well; only a missing member skips it.
    if (!startedAt.isUndefined()) {
        settings.captureStartedAt = LogTimestamp::parseIso(jsonTextForm(startedAt));
    }
    return settings;
}

}  // namespace nembra
