/*
 * Finds photos for the window's avatars: a number is matched to a caller identity, whose avatar
 * becomes a reference text, and that text is parsed again to look up metadata or fetch the image.
 */
#include "lib/app/shell_avatar_photos.h"

#include <QCoroTask>
#include <QPointer>

#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"

namespace nembra {

namespace {

// Taken by value so that the coroutine's frame keeps the pending image during the wait.
QCoro::Task<std::optional<QByteArray>> awaitImage(AvatarController::PendingImage pending) {
    try {
        co_return co_await pending;
    } catch (...) {
        // A photo that cannot be fetched shows as initials; the controller has logged why.
        co_return std::nullopt;
    }
}

}  // namespace

std::optional<QString> ShellAvatarPhotos::avatarForNumber(const QString& number) const {
    const std::optional<CallerIdentity> identity = identities_.match(number);
    if (!identity || !identity->avatar) {
        return std::nullopt;
    }
    return avatarReferenceText(*identity->avatar);
}

bool ShellAvatarPhotos::hasImage(const QString& reference) const {
    const std::optional<AvatarReference> parsed = parseAvatarReferenceText(reference);
    if (!parsed || !avatars_.available()) {
        return false;
    }
    const std::optional<AvatarMetadata> metadata = avatars_.metadata(parsed);
    // Metadata that is present but empty counts as no photo.
    return metadata && !metadata->isEmpty();
}

// `done` runs before this returns if there is nothing to fetch.
void ShellAvatarPhotos::loadImage(const QString& reference, ImageDone done) {
    const std::optional<AvatarReference> parsed = parseAvatarReferenceText(reference);
    std::optional<AvatarController::PendingImage> pending =
        parsed ? avatars_.image(parsed) : std::nullopt;
    if (!pending) {
        done(std::nullopt);
        return;
    }
    // With `this` as context, `done` is not called once this object is destroyed.
    QCoro::connect(awaitImage(*pending), this,
                   [done = std::move(done)](std::optional<QByteArray> bytes) { done(bytes); });
}

}  // namespace nembra
