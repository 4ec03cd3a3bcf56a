#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "lib/features/queue/domain/queue_state.h"

// Pure readers of the queue platform's status records and events.
namespace nembra {

// The value when it is an object, else an empty object: a missing or malformed part of a
// record reads as absent keys.
QJsonObject queueMap(const QJsonValue& value);

// The text form of a JSON value: a string as it is, a number in decimal, true/false; none for
// absent and null.
std::optional<QString> queueText(const QJsonValue& value);

// Trimmed, lower-cased, runs of whitespace or hyphens as one underscore: "On-Call" -> "on_call".
QString queueWord(const QString& text);

// The status word of a value: synonyms mapped ("available" -> "ready", "logged_out" ->
// "not_logged_in", ...), nothing usable -> "unknown", any other word kept.
QString normalizeQueueStatus(const QJsonValue& value);

// A login or event time sent as seconds, milliseconds or seconds since year 1, as a number or a
// text; none when it cannot be read or lies more than 300 s after `now`.
std::optional<QDateTime> queueLoginTime(const QJsonValue& value, const QDateTime& now);

// One status record: the "data" object of the status resource or of an event, or a status text.
QueueSessionState parseQueueSession(const QJsonValue& value, const QDateTime& now);

// The new reading combined with the session shown, so facts the reading lacks survive within
// the same session.
QueueSessionState mergeQueueSession(const QueueSessionState& previous,
                                    const QueueSessionState& next, bool newSession = false);

// The session clock "hh:mm:ss" (hours not wrapped), "--:--:--" without a start.
QString queueElapsed(const std::optional<QDateTime>& startedAt, const QDateTime& now);

}  // namespace nembra
