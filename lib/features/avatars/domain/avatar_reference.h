#pragma once

#include <QString>
#include <optional>

namespace nembra {

// How a view names the person whose photo it wants: a company user id (found through the photo
// directory), or a storage path with its revision as a cloud contact carries them.
struct AvatarReference {
    std::optional<QString> userId;
    std::optional<QString> path;
    std::optional<QString> revision;

    static AvatarReference forUser(QString userId) { return {.userId = std::move(userId)}; }

    bool operator==(const AvatarReference&) const = default;
};

// Where a stored photo lies; both none means there is no photo. The revision is the time of the
// last change as the document database reports it (RFC 3339 text).
struct AvatarMetadata {
    std::optional<QString> path;
    std::optional<QString> revision;

    bool isEmpty() const { return !path && !revision; }
    bool operator==(const AvatarMetadata&) const = default;
};

// "avatars/<account id>/<user id>/avatar.png", the one photo object of a user.
QString avatarObjectPath(const QString& accountId, const QString& userId);

// True only for the four-segment photo path of a user of this account (and of `userId` when
// given); nothing is trimmed, folded or decoded.
bool isCompanyAvatarPath(const QString& accountId, const QString& path,
                         const std::optional<QString>& userId = std::nullopt);

// The text in which a view hands a reference to the photo source of its window: "user:<id>" for
// a company user, else "path:<storage path>#<revision>".
QString avatarReferenceText(const AvatarReference& reference);
// The reference a text of `avatarReferenceText` names, or none when it names no photo.
std::optional<AvatarReference> parseAvatarReferenceText(const QString& text);

}  // namespace nembra
