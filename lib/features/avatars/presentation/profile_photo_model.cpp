/*
 * Reads a chosen photo into memory, shows a thumbnail of it and sends it to the controller only
 * when the user saves. Choosing and saving run as coroutines that may outlast the model or the
 * signed-in user, so each captures the controller's generation first and checks it after waiting
 * before it touches the model. The getters work out their answers from the selection, the panel's
 * message and the controller, and the changed signal tells the views to read them again.
 */
#include "lib/features/avatars/presentation/profile_photo_model.h"

#include <QPointer>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/avatars/application/avatar_thumbnail.h"
#include "lib/features/avatars/domain/avatar_exception.h"

namespace nembra {
namespace {

// Raised inside the read loop so that one path reports it.
struct TooLarge {};

PhotoFileFilter pngFilter() {
    return {.label = QStringLiteral("PNG photo"),
            .typeIdentifiers = {QStringLiteral("public.png")},
            .extensions = {QStringLiteral("png")},
            .confirmText = QStringLiteral("Choose photo")};
}

QString lastSegment(const QString& path) {
    return path.section('/', -1);
}

}  // namespace

ProfilePhotoModel::ProfilePhotoModel(AvatarController& controller, PhotoFilePicker& picker,
                                     QString initials, QString userId, AppLog& log, QObject* parent)
    : QObject(parent),
      controller_(controller),
      picker_(picker),
      log_(log),
      initials_(std::move(initials)),
      userId_(std::move(userId)),
      identity_(controller.generation()) {
    // The callback holds this, so the destructor has to take the listener off again.
    listener_ = controller_.addListener([this] { controllerChanged(); });
}

ProfilePhotoModel::~ProfilePhotoModel() {
    controller_.removeListener(listener_);
}

// The preview is the thumbnail; save sends the full bytes kept in selected_.
QString ProfilePhotoModel::previewSource() const {
    if (!selected_) {
        return {};
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(preview_.toBase64());
}

QString ProfilePhotoModel::detailLine() const {
    return selected_ ? filename_ : QStringLiteral("PNG · up to 5 MB");
}

QString ProfilePhotoModel::chooseLabel() const {
    return !selected_ && !controller_.own().path ? QStringLiteral("Choose photo")
                                                 : QStringLiteral("Change photo");
}

bool ProfilePhotoModel::chooseEnabled() const {
    return !busy() && controller_.available();
}

bool ProfilePhotoModel::showRemove() const {
    return !selected_ && controller_.own().path.has_value();
}

bool ProfilePhotoModel::busy() const {
    return choosing_ || controller_.saving();
}

QString ProfilePhotoModel::progressText() const {
    if (!busy()) {
        return {};
    }
    return controller_.saving() ? QStringLiteral("Saving photo…")
                                : QStringLiteral("Opening photo…");
}

// The panel's own message hides the controller's error, and messageIsFailure makes the same choice
// so that the two agree.
QString ProfilePhotoModel::message() const {
    return message_ ? *message_ : controller_.error().value_or(QString());
}

bool ProfilePhotoModel::messageIsFailure() const {
    return message_ ? failed_ : controller_.error().has_value();
}

// Retry refreshes the controller, so it is offered only when the text shown is the controller's
// error and no chosen photo is waiting to be saved.
bool ProfilePhotoModel::showRetry() const {
    return !busy() && !selected_ && !message_ && controller_.error().has_value();
}

QVariantMap ProfilePhotoModel::fixedTexts() {
    return {{"title", "Your company photo"},
            {"save", "Save photo"},
            {"cancel", "Cancel"},
            {"remove", "Remove"},
            {"retry", "Retry"}};
}

// The coroutine runs at once up to its first wait, so choosing_ is set before this returns and a
// second call is refused. Passing this to connect guards the empty callback only; the coroutine
// itself goes on if the model is destroyed.
void ProfilePhotoModel::choose() {
    if (chooseEnabled()) {
        QCoro::connect(runChoose(), this, [] {});
    }
}

void ProfilePhotoModel::save() {
    if (!busy() && selected_) {
        QCoro::connect(runSave(false), this, [] {});
    }
}

void ProfilePhotoModel::remove() {
    if (!busy() && showRemove()) {
        QCoro::connect(runSave(true), this, [] {});
    }
}

void ProfilePhotoModel::cancel() {
    if (!busy()) {
        clearSelection();
        Q_EMIT changed();
    }
}

void ProfilePhotoModel::retry() {
    QCoro::connect(controller_.refresh(), this, [] {});
}

// Both must match, since identity_ follows the controller only when controllerChanged runs.
bool ProfilePhotoModel::current(int generation) const {
    return controller_.generation() == generation && identity_ == generation;
}

QCoro::Task<void> ProfilePhotoModel::runChoose() {
    QPointer<ProfilePhotoModel> self(this);
    const int generation = controller_.generation();
    // Taken before the first wait because a failure is logged even when the model is gone by then.
    AppLog& log = log_;
    choosing_ = true;
    message_.reset();
    Q_EMIT changed();
    std::unique_ptr<PhotoFileStream> stream;
    std::optional<QString> failure;
    try {
        std::optional<PickedPhotoFile> file = co_await picker_.pickFile(pngFilter());
        // After a generation change controllerChanged has already lowered choosing_, and a newer
        // run may have raised it again, so only a current run lowers it here.
        if (!file || !self || !current(generation)) {
            if (self && current(generation)) {
                choosing_ = false;
                Q_EMIT changed();
            }
            co_return;
        }
        stream = std::move(file->stream);
        // The reported length refuses a large file before any reading; the loop counts again
        // because the file may yield more than that.
        if (file->length > kMaxBytes) {
            throw TooLarge{};
        }
        QByteArray bytes;
        while (std::optional<QByteArray> chunk = co_await stream->nextChunk()) {
            if (!self || !current(generation)) {
                stream->cancel();
                co_return;
            }
            // Exactly 5,242,880 bytes pass: 80 chunks of 65,536 fill the limit, and one further
            // byte raises TooLarge before it is appended.
            if (bytes.size() + chunk->size() > kMaxBytes) {
                throw TooLarge{};
            }
            bytes.append(*chunk);
        }
        // The thumbnail is made before anything is stored, so a photo that fails here leaves the
        // earlier selection as it was.
        const QByteArray thumbnail = avatarThumbnail(bytes, log);
        if (self && current(generation)) {
            selected_ = bytes;
            preview_ = thumbnail;
            filename_ = lastSegment(file->path);
        }
    } catch (const TooLarge&) {
        failure = kTooLarge;
    } catch (const AvatarException& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = kOpenFailed;
    }
    if (failure) {
        if (stream) {
            stream->cancel();
        }
        log.error(LogSource::avatars, QStringLiteral("profile_photo_settings._choose"), *failure);
    }
    if (!self || !current(generation)) {
        co_return;
    }
    if (failure) {
        failed_ = true;
        message_ = failure;
    }
    choosing_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> ProfilePhotoModel::runSave(bool remove) {
    QPointer<ProfilePhotoModel> self(this);
    const int generation = controller_.generation();
    AppLog& log = log_;
    message_.reset();
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        if (remove) {
            co_await controller_.remove();
        } else {
            co_await controller_.save(*selected_);
        }
    } catch (const AvatarException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        log.error(LogSource::avatars, QStringLiteral("profile_photo_settings._save"), *failure);
    }
    if (!self || !current(generation)) {
        co_return;
    }
    // A failed save keeps the selection, so the user can save the same photo again.
    if (failure) {
        failed_ = true;
        message_ = failure;
    } else {
        // clearSelection also clears the message, so the result text is set after it.
        clearSelection();
        failed_ = false;
        message_ = QString::fromLatin1(remove ? "Photo removed." : "Photo saved.");
    }
    Q_EMIT changed();
}

void ProfilePhotoModel::controllerChanged() {
    // A run that is still waiting holds the old number and will leave the model alone when it
    // resumes.
    if (controller_.generation() != identity_) {
        identity_ = controller_.generation();
        clearSelection();
        choosing_ = false;
    }
    Q_EMIT changed();
}

void ProfilePhotoModel::clearSelection() {
    selected_.reset();
    preview_.clear();
    filename_.clear();
    message_.reset();
    failed_ = false;
}

}  // namespace nembra
