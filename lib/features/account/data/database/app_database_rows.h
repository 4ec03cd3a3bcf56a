#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "lib/core/storage/sql_row.h"
#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"
#include "lib/features/softphone/domain/voicemail_message.h"

namespace nembra {

// How rows of the local database read back as the application's records. Display texts are
// made here, at read time; nothing derived is stored.

// Minutes, ":" and two-digit seconds (754 s gives "12:34", 4500 s "75:00"); none without a
// duration.
std::optional<QString> formatCallDuration(std::optional<qint64> seconds);

// "Today, 1:07 PM", "Yesterday, 12:30 PM", else "Mar 5, 2026" (also for a day after today).
// Days are counted on the calendar of `zone`, so a daylight-saving change does not shift them.
QString formatCallTime(const QDateTime& endedAt, const QDateTime& now, const QTimeZone& zone);

// The texts of a JSON array, in order; the empty list for anything else or for text that is
// not JSON.
QList<QString> decodeStringList(const QString& json);
QString encodeStringList(const QList<QString>& texts);

RecentCall recentCallFromRow(const SqlRow& row, const QDateTime& now, const QTimeZone& zone);
UserSession sessionFromRow(const SqlRow& row, const QTimeZone& zone);
Contact contactFromRow(const SqlRow& row);
UserDevice deviceFromRow(const SqlRow& row);
VoicemailMessage voicemailFromRow(const SqlRow& row);

}  // namespace nembra
