/*
 * Defines where a user's photo object lies and gives photo references a text form.
 * avatarObjectPath() builds the path and isCompanyAvatarPath() accepts only that shape.
 * avatarReferenceText() and parseAvatarReferenceText() share the two prefixes and must change
 * together.
 */
#include "lib/features/avatars/domain/avatar_reference.h"

#include <QStringList>

namespace nembra {

QString avatarObjectPath(const QString& accountId, const QString& userId) {
    return QStringLiteral("avatars/") + accountId + QLatin1Char('/') + userId +
           QStringLiteral("/avatar.png");
}

bool isCompanyAvatarPath(const QString& accountId, const QString& path,
                         const std::optional<QString>& userId) {
    // split() keeps empty parts, so a doubled or trailing slash is noticed: avatars/a1//avatar.png
    // has four segments but an empty user, and is refused.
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

namespace {

const QString kUser = QStringLiteral("user:");
const QString kPath = QStringLiteral("path:");

}  // namespace

QString avatarReferenceText(const AvatarReference& reference) {
    // A user id takes precedence; path and revision are then left out of the text.
    if (reference.userId) {
        return kUser + *reference.userId;
    }
    return kPath + reference.path.value_or(QString()) + QLatin1Char('#') +
           reference.revision.value_or(QString());
}

std::optional<AvatarReference> parseAvatarReferenceText(const QString& text) {
    if (text.startsWith(kUser) && text.size() > kUser.size()) {
        return AvatarReference::forUser(text.mid(kUser.size()));
    }
    if (!text.startsWith(kPath)) {
        return std::nullopt;
    }
    const QString rest = text.mid(kPath.size());
    // The last mark separates the revision, so a path may contain one itself: path:p#q#r1 gives
    // path p#q and revision r1. An empty revision is read as none.
    const qsizetype mark = rest.lastIndexOf(QLatin1Char('#'));
    AvatarReference reference{.path = mark < 0 ? rest : rest.left(mark)};
    if (mark >= 0 && mark + 1 < rest.size()) {
        reference.revision = rest.mid(mark + 1);
    }
    if (reference.path->isEmpty()) {
        return std::nullopt;
    }
    return reference;
}

}  // namespace nembra
