#include "lib/app/shell_avatar_photos.h"

#include <QCoroTask>
#include <QPointer>

#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"

namespace nembra {

namespace {

const QString kUser = QStringLiteral("user:");
const QString kPath = QStringLiteral("path:");

QCoro::Task<std::optional<QByteArray>> awaitImage(AvatarController::PendingImage pending) {
    try {
        co_return co_await pending;
    } catch (...) {
        // A photo that cannot be fetched shows as initials; the controller has logged why.
        co_return std::nullopt;
    }
}

}  // namespace

QString ShellAvatarPhotos::referenceText(const AvatarReference& reference) {
    if (reference.userId) {
        return kUser + *reference.userId;
    }
    return kPath + reference.path.value_or(QString()) + QLatin1Char('#') +
           reference.revision.value_or(QString());
}

std::optional<AvatarReference> ShellAvatarPhotos::parseReference(const QString& text) {
    if (text.startsWith(kUser) && text.size() > kUser.size()) {
        return AvatarReference::forUser(text.mid(kUser.size()));
    }
    if (!text.startsWith(kPath)) {
        return std::nullopt;
    }
    const QString rest = text.mid(kPath.size());
    const qsizetype mark = rest.lastIndexOf(QLatin1Char('#'));
    AvatarReference reference{.path = mark < 0 ? rest : rest.left(mark)};
    if (mark >= 0 && mark + 1 < rest.size()) {
        reference.revision = rest.mid(mark + 1);
    }
    if (reference.path->isEmpty()) {
        return std::nullopt;
    }
    return reference;
}

std::optional<QString> ShellAvatarPhotos::avatarForNumber(const QString& number) const {
    const std::optional<CallerIdentity> identity = identities_.match(number);
    if (!identity || !identity->avatar) {
        return std::nullopt;
    }
    return referenceText(*identity->avatar);
}

bool ShellAvatarPhotos::hasImage(const QString& reference) const {
    const std::optional<AvatarReference> parsed = parseReference(reference);
    if (!parsed || !avatars_.available()) {
        return false;
    }
    const std::optional<AvatarMetadata> metadata = avatars_.metadata(parsed);
    return metadata && !metadata->isEmpty();
}

void ShellAvatarPhotos::loadImage(const QString& reference, ImageDone done) {
    const std::optional<AvatarReference> parsed = parseReference(reference);
    std::optional<AvatarController::PendingImage> pending =
        parsed ? avatars_.image(parsed) : std::nullopt;
    if (!pending) {
        done(std::nullopt);
        return;
    }
    QCoro::connect(awaitImage(*pending), this,
                   [done = std::move(done)](std::optional<QByteArray> bytes) { done(bytes); });
}

}  // namespace nembra
