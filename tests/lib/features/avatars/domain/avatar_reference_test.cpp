#include "lib/app/shell_avatar_photos.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(ShellAvatarPhotosTest, ReferencesGoToTextAndBack) {
    const std::vector<AvatarReference> references{
        AvatarReference::forUser(QStringLiteral("u1")),
        {.path = QStringLiteral("contacts/a1/c#7/photo.png"),
         .revision = QStringLiteral("2026-12-01T10:00:00Z")},
        {.path = QStringLiteral("contacts/a1/c2/photo.png")},
    };
    for (const AvatarReference& reference : references) {
        const QString text = ShellAvatarPhotos::referenceText(reference);
        EXPECT_EQ(ShellAvatarPhotos::parseReference(text), reference) << text.toStdString();
    }
}

TEST(ShellAvatarPhotosTest, TextsThatNameNoPhotoAreRefused) {
    for (const QString text : {"", "user:", "path:", "path:#5", "https://elsewhere/photo.png"}) {
        EXPECT_EQ(ShellAvatarPhotos::parseReference(text), std::nullopt) << text.toStdString();
    }
}

}  // namespace
}  // namespace nembra
