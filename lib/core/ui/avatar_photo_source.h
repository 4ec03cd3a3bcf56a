#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace nembra {

// What an avatar needs of the photo service and of the caller identity resolver around it.
// References are the photo service's own texts; a company user's photo is "user:" and the id.
class AvatarPhotoSource {
public:
    using ImageDone = std::function<void(std::optional<QByteArray>)>;

    virtual ~AvatarPhotoSource() = default;

    // The photo reference of the identity the resolver already knows for `number`, or none.
    virtual std::optional<QString> avatarForNumber(const QString& number) const = 0;
    // False when the service has no image for the reference at all.
    virtual bool hasImage(const QString& reference) const = 0;
    // Fetches the image; `done` runs on the GUI thread with the bytes, or none without any.
    virtual void loadImage(const QString& reference, ImageDone done) = 0;
};

}  // namespace nembra
