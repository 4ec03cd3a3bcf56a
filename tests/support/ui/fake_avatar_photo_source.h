/*
 * Answers avatar lookups from two hash tables the test fills: `identities` maps a number to a
 * reference, and `photos` maps a reference to image bytes.
 */
#pragma once

#include <QHash>
#include <QStringList>

#include "lib/core/ui/avatar_photo_source.h"

namespace nembra::testing {

// Photos by reference, answered at once; every reference asked for is kept in `asked`.
class FakeAvatarPhotoSource final : public AvatarPhotoSource {
public:
    std::optional<QString> avatarForNumber(const QString& number) const override {
        const auto found = identities.constFind(number);
        return found == identities.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    bool hasImage(const QString& reference) const override { return photos.contains(reference); }
    // `done` runs before this returns. An unknown reference is still recorded and gives an empty
    // byte array.
    void loadImage(const QString& reference, ImageDone done) override {
        asked.append(reference);
        done(photos.value(reference));
    }

    QHash<QString, QString> identities;
    QHash<QString, QByteArray> photos;
    QStringList asked;
};

}  // namespace nembra::testing
