/*
 * Turns stored rows into the application's records, reading columns by name and working out
 * display texts on the way. The mappers lean on the formatters above them: durations, call times,
 * initials and placeholder names are made from the raw columns and, for calls, from the `now` and
 * zone passed in. Nothing is kept between calls, so the same row can read differently on another
 * day.
 */
#include "lib/features/account/data/database/app_database_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>

#include "lib/features/auth/domain/name_initials.h"
#include "lib/features/softphone/domain/call_type.h"

namespace nembra {

namespace {

// English names whatever the system locale. Months count from 1, so formatCallTime takes one off:
// March is 3 and reads index 2.
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Trims only for the test: a name of blanks counts as missing, while one with text is shown with
// its spaces as stored.
bool hasVisibleText(const QString& text) {
    return !text.trimmed().isEmpty();
}

QString twelveHourClock(const QTime& time) {
    // Hours 0 and 12 both leave 0 after the remainder and show as 12: 0:05 gives "12:05 AM", 12:30
    // gives "12:30 PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

}  // namespace

// Only a missing value gives none; 0 is a duration and gives "0:00".
std::optional<QString> formatCallDuration(std::optional<qint64> seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    return QStringLiteral("%1:%2").arg(*seconds / 60).arg(*seconds % 60, 2, 10, QLatin1Char('0'));
}

QString formatCallTime(const QDateTime& endedAt, const QDateTime& now, const QTimeZone& zone) {
    const QDateTime ended = endedAt.toTimeZone(zone);
    // Both moments move to `zone` before their dates are compared, so midnight decides and not 24
    // hours: a call ended at 23:50 and read at 00:10 gives 1, "Yesterday", after twenty minutes.
    const qint64 daysAgo = ended.date().daysTo(now.toTimeZone(zone).date());
    if (daysAgo == 0) {
        return QStringLiteral("Today, ") + twelveHourClock(ended.time());
    }
    if (daysAgo == 1) {
        return QStringLiteral("Yesterday, ") + twelveHourClock(ended.time());
    }
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(kMonths.at(static_cast<std::size_t>(ended.date().month() - 1))))
        .arg(ended.date().day())
        .arg(ended.date().year());
}

QList<QString> decodeStringList(const QString& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    QList<QString> texts;
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return texts;
    }
    for (const QJsonValue& value : document.array()) {
        // An element that is not a string is dropped and the rest kept: ["a", 1, "b"] gives a and
        // b.
        if (value.isString()) {
            texts.append(value.toString());
        }
    }
    return texts;
}

// The empty list becomes "[]", the same text as the column's default.
QString encodeStringList(const QList<QString>& texts) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

// Initials come from the stored name, not from the placeholder shown in its place. The number
// lands in `extension`, and `company` stays empty because the table has no such column.
RecentCall recentCallFromRow(const SqlRow& row, const QDateTime& now, const QTimeZone& zone) {
    const QString name = row.text(QStringLiteral("name"));
    return RecentCall(RecentCall::Fields{
        .id = row.text(QStringLiteral("id")),
        .type = callTypeFromStorageName(row.text(QStringLiteral("type"))),
        .name = hasVisibleText(name) ? name : QStringLiteral("Unknown Caller"),
        .extension = row.text(QStringLiteral("number")),
        .duration = formatCallDuration(row.optionalInteger(QStringLiteral("duration_seconds"))),
        .when = formatCallTime(row.dateTime(QStringLiteral("ended_at"), zone), now, zone),
        .initials = initialsOf(name),
        .company = QString(),
    });
}

// NULL columns become empty optionals. The row's last_synced_at is not passed on; it only serves
// currentSession's ordering.
UserSession sessionFromRow(const SqlRow& row, const QTimeZone& zone) {
    return UserSession(UserSession::Fields{
        .userId = row.text(QStringLiteral("user_id")),
        .accountId = row.text(QStringLiteral("account_id")),
        .accountName = row.text(QStringLiteral("account_name")),
        .username = row.text(QStringLiteral("username")),
        .firstName = row.text(QStringLiteral("first_name")),
        .lastName = row.text(QStringLiteral("last_name")),
        .isAdmin = row.truth(QStringLiteral("is_admin")),
        .dndEnabled = row.truth(QStringLiteral("dnd_enabled")),
        .isAgent = row.truth(QStringLiteral("is_agent")),
        .queueStatus = row.text(QStringLiteral("queue_status")),
        .queueSessionStartedAt =
            row.optionalDateTime(QStringLiteral("queue_session_started_at"), zone),
        .callerIdNumber = row.optionalText(QStringLiteral("caller_id_number")),
        .callerIdOptions = decodeStringList(row.text(QStringLiteral("caller_id_options_json"))),
        .realm = row.optionalText(QStringLiteral("realm")),
        .presenceId = row.optionalText(QStringLiteral("presence_id")),
        .voicemailBoxId = row.optionalText(QStringLiteral("voicemail_box_id")),
    });
}

// Presence is not stored, so a contact starts as unknown on every read.
Contact contactFromRow(const SqlRow& row) {
    const QString name = row.text(QStringLiteral("name"));
    return Contact(Contact::Fields{
        .id = row.text(QStringLiteral("id")),
        .name = name,
        .extension = row.text(QStringLiteral("extension")),
        .initials = initialsOf(name),
        .email = row.text(QStringLiteral("email")),
        .presence = Presence::unknown,
        .isFavorite = row.truth(QStringLiteral("is_favorite")),
        .isHidden = row.truth(QStringLiteral("is_hidden")),
    });
}

UserDevice deviceFromRow(const SqlRow& row) {
    return UserDevice(UserDevice::Fields{
        .id = row.text(QStringLiteral("id")),
        .name = row.text(QStringLiteral("name")),
        .username = row.text(QStringLiteral("username")),
        .isInUse = row.truth(QStringLiteral("is_in_use")),
        .isSelected = row.truth(QStringLiteral("is_selected")),
    });
}

// The timestamp and duration are handed on as the stored numbers, unlike those of a call, which
// are formatted here.
VoicemailMessage voicemailFromRow(const SqlRow& row) {
    const QString name = row.text(QStringLiteral("caller_name"));
    const QString number = row.text(QStringLiteral("caller_number"));
    return VoicemailMessage(VoicemailMessage::Fields{
        .id = row.text(QStringLiteral("id")),
        .name = hasVisibleText(name) ? name : QStringLiteral("Unknown Caller"),
        .extension = hasVisibleText(number) ? number : QStringLiteral("Unknown"),
        .initials = initialsOf(name),
        .transcript = row.text(QStringLiteral("transcript")),
        .folder = row.text(QStringLiteral("folder")),
        .timestamp = row.optionalInteger(QStringLiteral("timestamp")),
        .durationMs = row.optionalInteger(QStringLiteral("duration_ms")),
    });
}

}  // namespace nembra
