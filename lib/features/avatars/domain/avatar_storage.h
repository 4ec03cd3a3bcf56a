#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

#include "lib/features/auth/domain/user_session.h"
#include "lib/features/avatars/domain/avatar_reference.h"

namespace nembra {

// One read of the company's photo directory: the signed-in user's own photo, and every user's
// (the signed-in user's entry equal to `own`).
struct AvatarDirectory {
    AvatarMetadata own;
    QHash<QString, AvatarMetadata> users;
};

// Where profile photos are stored and published.
class AvatarStorage {
public:
    static constexpr qint64 kMaxPhotoBytes = 5 * 1024 * 1024;

    virtual ~AvatarStorage() = default;

    virtual bool configured() const = 0;
    virtual void setSession(std::optional<UserSession> session) = 0;
    // Stores the bytes as the signed-in user's photo and publishes it.
    [[nodiscard]] virtual QCoro::Task<AvatarMetadata> upload(QByteArray bytes) = 0;
    // Deletes the photo and publishes that there is none.
    [[nodiscard]] virtual QCoro::Task<AvatarMetadata> remove() = 0;
    // None for a photo that does not exist or a path outside the signed-in account.
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> loadImage(QString path) = 0;
    [[nodiscard]] virtual QCoro::Task<AvatarDirectory> loadDirectory() = 0;
};

}  // namespace nembra
