/*
 * Checks that a photo reference written as text parses back to an equal reference, and that text
 * without a usable user or path gives nothing.
 */
#include "lib/features/avatars/domain/avatar_reference.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(AvatarReferenceTextTest, ReferencesGoToTextAndBack) {
    // The "#" inside the first path must not be taken for the one that starts a revision.
    const std::vector<AvatarReference> references{
        AvatarReference::forUser(QStringLiteral("u1")),
        {.path = QStringLiteral("contacts/a1/c#7/photo.png"),
         .revision = QStringLiteral("2026-12-01T10:00:00Z")},
        {.path = QStringLiteral("contacts/a1/c2/photo.png")},
    };
    for (const AvatarReference& reference : references) {
        const QString text = avatarReferenceText(reference);
        EXPECT_EQ(parseAvatarReferenceText(text), reference) << text.toStdString();
    }
}

TEST(AvatarReferenceTextTest, TextsThatNameNoPhotoAreRefused) {
    for (const QString text : {"", "user:", "path:", "path:#5", "https://elsewhere/photo.png"}) {
        EXPECT_EQ(parseAvatarReferenceText(text), std::nullopt) << text.toStdString();
    }
}

}  // namespace
}  // namespace nembra
