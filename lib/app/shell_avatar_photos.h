#pragma once

#include <QObject>

#include "lib/core/ui/avatar_photo_source.h"
#include "lib/features/avatars/domain/avatar_reference.h"

namespace nembra {

class AvatarController;
class CallerIdentityResolver;

// The photo service and the caller identities as the avatars of the signed-in window see them.
// References are the texts of `avatarReferenceText`.
class ShellAvatarPhotos final : public QObject, public AvatarPhotoSource {
public:
    ShellAvatarPhotos(AvatarController& avatars, CallerIdentityResolver& identities)
        : avatars_(avatars), identities_(identities) {}

    std::optional<QString> avatarForNumber(const QString& number) const override;
    bool hasImage(const QString& reference) const override;
    void loadImage(const QString& reference, ImageDone done) override;

private:
    AvatarController& avatars_;
    CallerIdentityResolver& identities_;
};

}  // namespace nembra
