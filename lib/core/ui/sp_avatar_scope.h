#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "lib/core/ui/avatar_photo_source.h"

namespace nembra {

// The photo service that avatars below it use; without a source every avatar shows initials.
// Views ask it for an image address; a change of the source's photos or identities gives every
// address a new revision, so that the avatars load again.
class SpAvatarScope final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    using QObject::QObject;

    void setSource(AvatarPhotoSource* source);
    AvatarPhotoSource* source() const { return source_; }
    // The source's photos or identities changed.
    void notifyChanged();
    int revision() const { return revision_; }

    // The photo to show: `avatar` when given, else the user's photo for `userId`, else the
    // photo of the identity known for `number`; none without a source or a reference.
    std::optional<QString> referenceFor(const QString& avatar, const QString& userId,
                                        const QString& number) const;

    // The image address for an Image, or "" when the initials are to be drawn.
    Q_INVOKABLE QString imageUrl(const QString& avatar, const QString& userId,
                                 const QString& number) const;

    // The image provider's name in addresses ("image://avatars/…").
    static constexpr auto kProviderId = "avatars";

signals:
    void changed();

private:
    AvatarPhotoSource* source_ = nullptr;
    int revision_ = 0;
};

}  // namespace nembra
