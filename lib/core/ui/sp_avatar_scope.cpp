/*
 * Picks a photo reference from what the caller knows and turns it into an image address that
 * carries a revision number. Raising the revision changes each address, so pictures cached under
 * the old ones are no longer used.
 */
#include "lib/core/ui/sp_avatar_scope.h"

#include <QUrl>

namespace nembra {

void SpAvatarScope::setSource(AvatarPhotoSource* source) {
    // The source is not owned; it must stay alive until another one or null is set here.
    source_ = source;
    notifyChanged();
}

void SpAvatarScope::notifyChanged() {
    ++revision_;
    Q_EMIT changed();
}

std::optional<QString> SpAvatarScope::referenceFor(const QString& avatar, const QString& userId,
                                                   const QString& number) const {
    if (source_ == nullptr) {
        return std::nullopt;
    }
    if (!avatar.isEmpty()) {
        return avatar;
    }
    if (!userId.isEmpty()) {
        return QStringLiteral("user:") + userId;
    }
    if (!number.isEmpty()) {
        return source_->avatarForNumber(number);
    }
    return std::nullopt;
}

QString SpAvatarScope::imageUrl(const QString& avatar, const QString& userId,
                                const QString& number) const {
    const auto reference = referenceFor(avatar, userId, number);
    // A reference exists only when a source is set, so the pointer needs no second null check.
    if (!reference || !source_->hasImage(*reference)) {
        return {};
    }
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(kProviderId))
        .arg(revision_)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(*reference)));
}

}  // namespace nembra
