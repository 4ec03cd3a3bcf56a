#include "lib/features/avatars/domain/avatar_reference.h"

#include <QStringList>

namespace nembra {

QString avatarObjectPath(const QString& accountId, const QString& userId) {
    return QStringLiteral("avatars/") + accountId + QLatin1Char('/') + userId +
           QStringLiteral("/avatar.png");
}

bool isCompanyAvatarPath(const QString& accountId, const QString& path,
                         const std::optional<QString>& userId) {
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 4 || segments.at(0) != QLatin1String("avatars") ||
        segments.at(1) != accountId || segments.at(3) != QLatin1String("avatar.png")) {
        return false;
    }
    const QString& user = segments.at(2);
    if (user.isEmpty() || user == QLatin1String(".") || user == QLatin1String("..")) {
        return false;
    }
    return !userId || user == *userId;
}

}  // namespace nembra
