/*
 * Keeps the avatar directory and a bounded cache of thumbnails for the signed-in user, and changes
 * that user's own photo. setSession() drops the previous user's data, loads the directory and
 * starts the timer that repeats the load. image() resolves a reference to metadata and returns a
 * cached or newly started download, whose result arrives later. The coroutines that do the work
 * note the generation and a lifetime guard at their start and check them after waiting, because
 * the controller may by then be gone or serve another user.
 */
#include "lib/features/avatars/application/avatar_controller.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"
#include "lib/features/avatars/application/avatar_thumbnail.h"
#include "lib/features/avatars/domain/avatar_exception.h"

namespace nembra {

namespace {

const QString kNoRevision = QStringLiteral("-");

// Only the two ids count. Two empty sessions are the same; an empty and a filled one are not.
bool sameUser(const std::optional<UserSession>& a, const std::optional<UserSession>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->accountId() == b->accountId() && a->userId() == b->userId();
}

}  // namespace

AvatarController::AvatarController(std::unique_ptr<AvatarStorage> storage, Clock& clock,
                                   TimerSource& timers, AppLog& log)
    : storage_(std::move(storage)), clock_(clock), timers_(timers), log_(log) {}

AvatarController::~AvatarController() {
    dispose();
}

// The revision is part of the key, so a new revision of the same path is a new entry and gets its
// own download. Path "p" with revision "3" gives "p:3", and without a revision "p:-".
QString AvatarController::cacheKey(const AvatarMetadata& metadata) {
    return metadata.path.value_or(QString()) + QLatin1Char(':') +
           metadata.revision.value_or(kNoRevision);
}

// --- Session, foreground and the directory ---------------------------------------------------

void AvatarController::setSession(std::optional<UserSession> session) {
    if (disposed_ || sameUser(session, session_)) {
        return;
    }
    // Outdates the running coroutines: they finish, but their results are no longer taken over.
    ++generation_;
    session_ = session;
    storage_->setSession(std::move(session));
    timer_.reset();
    // Without this, the new user's first refresh would join the old user's load and never start
    // its own.
    refreshPending_.reset();
    images_.clear();
    failedUntil_.clear();
    users_.clear();
    own_ = {};
    saving_ = false;
    error_.reset();
    notifyListeners();
    if (available()) {
        static_cast<void>(refresh());
        startTimer();
    }
}

void AvatarController::startTimer() {
    timer_.reset();
    if (configured() && session_ && foreground_ && !disposed_) {
        timer_ = timers_.repeating(kRefreshInterval, [this] { static_cast<void>(refresh()); });
    }
}

void AvatarController::setForeground(bool foreground) {
    foreground_ = foreground;
    startTimer();
    if (foreground) {
        static_cast<void>(refresh());
    }
}

QCoro::Task<> AvatarController::refresh() {
    // A running save holds refreshes back, as a directory read before the upload ends could put
    // the old photo back in own_.
    if (disposed_ || !configured() || !session_ || saving_) {
        co_return;
    }
    // A second caller waits for the load already under way. The copy is needed because
    // runRefresh() clears the member before it resolves.
    if (refreshPending_) {
        const AsyncDone running = *refreshPending_;
        co_await running;
        co_return;
    }
    notifyListeners();
    const AsyncDone done;
    // Set before the load starts, since a load that ends at once looks for it here to clear it.
    refreshPending_ = done;
    static_cast<void>(runRefresh(done, generation_));
    co_await done;
}

QCoro::Task<> AvatarController::runRefresh(AsyncDone done, int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    // The guard is tested first, so no member is read once the controller is gone.
    const auto current = [&] { return alive && !disposed_ && generation == generation_; };
    std::exception_ptr failure;
    try {
        const AvatarDirectory directory = co_await storage_->loadDirectory();
        if (current()) {
            own_ = directory.own;
            users_ = directory.users;
            error_.reset();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            log_.write(
                LogSeverity::warning, LogSource::avatars, QStringLiteral("Operation failed"),
                {.error = failure, .operation = QStringLiteral("avatar_controller.refresh")});
            if (current()) {
                error_ = kRefreshFailed;
            }
        }
        // After a change of user the member may hold the new user's load, which an old one must
        // not clear.
        if (refreshPending_ && refreshPending_->sameAs(done)) {
            refreshPending_.reset();
        }
        if (current()) {
            notifyListeners();
        }
    }
    // Runs on every path, failure and destruction included, since refresh() and change() may be
    // waiting on it.
    done.resolve({});
}

// --- Photos ---------------------------------------------------------------------------------

std::optional<AvatarMetadata> AvatarController::metadata(
    const std::optional<AvatarReference>& reference) const {
    if (!available() || !reference) {
        return std::nullopt;
    }
    const QString& accountId = session_->accountId();
    AvatarMetadata found;
    if (reference->userId) {
        // An unknown user yields empty metadata, which the path check at the end turns into no
        // photo.
        found = *reference->userId == session_->userId() ? own_ : users_.value(*reference->userId);
    } else {
        found = {.path = reference->path, .revision = reference->revision};
        if (found.path && isCompanyAvatarPath(accountId, *found.path)) {
            // The third part of the path is the user: "avatars/acme/u7/x" gives "u7". If the
            // directory knows that user, its entry replaces the reference's own path and revision,
            // which may be older.
            const QString user = found.path->section(QLatin1Char('/'), 2, 2);
            if (users_.contains(user)) {
                found = users_.value(user);
            }
        }
    }
    if (!found.path || !isCompanyAvatarPath(accountId, *found.path)) {
        return std::nullopt;
    }
    return found;
}

std::optional<AvatarController::PendingImage> AvatarController::image(
    const std::optional<AvatarReference>& reference) {
    const std::optional<AvatarMetadata> found = metadata(reference);
    if (!found) {
        return std::nullopt;
    }
    const QString key = cacheKey(*found);
    const auto failed = failedUntil_.constFind(key);
    // A failed download stays cached as an empty result until its retry time has passed; only then
    // is the entry dropped and loaded anew. This keeps repeated calls from asking the storage each
    // time.
    if (failed != failedUntil_.constEnd() && clock_.now() > failed.value()) {
        failedUntil_.remove(key);
        images_.remove(key);
    }
    if (images_.touch(key)) {
        return *images_.find(key);
    }
    const PendingImage outcome;
    // Cached before load() starts, because load() notes a failure only if it finds its own outcome
    // under the key.
    images_.put(key, outcome);
    static_cast<void>(load(outcome, key, *found->path, generation_));
    while (images_.size() > kImageLimit) {
        // The retry time goes with its evicted image, so failedUntil_ does not grow past the
        // cache.
        failedUntil_.remove(images_.popFront().first);
    }
    return outcome;
}

QCoro::Task<> AvatarController::load(PendingImage outcome, QString key, QString path,
                                     int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const auto current = [&] { return alive && !disposed_ && generation == generation_; };
    if (downloads_ < kDownloadSlots) {
        ++downloads_;
    } else {
        // A finishing download hands its slot over; the count stays.
        const AsyncDone slot;
        waiting_.push_back(slot);
        co_await slot;
    }
    std::optional<QByteArray> thumbnail;
    try {
        // An outdated load skips the storage but still runs on to the end, where it passes on its
        // slot and resolves its outcome.
        if (current()) {
            const std::optional<QByteArray> photo = co_await storage_->loadImage(path);
            if (photo && current()) {
                QByteArray made = avatarThumbnail(*photo, log_);
                if (current()) {
                    thumbnail = std::move(made);
                }
            }
        }
    } catch (...) {
        if (alive) {
            log_.write(LogSeverity::warning, LogSource::avatars, QStringLiteral("Operation failed"),
                       {.error = std::current_exception(),
                        .operation = QStringLiteral("avatar_controller._load")});
        }
    }
    if (alive) {
        if (!waiting_.empty()) {
            AsyncDone next = waiting_.front();
            // Taken off the queue before it is resolved, so the resumed download cannot hand the
            // slot to itself.
            waiting_.pop_front();
            next.resolve({});
        } else {
            --downloads_;
        }
        const PendingImage* cached = images_.find(key);
        // A photo that is absent counts as a failure just like an exception. An entry since
        // replaced or evicted gets no retry time.
        if (!thumbnail && current() && cached && cached->sameAs(outcome)) {
            failedUntil_.insert(key, clock_.now().addSecs(kRetrySeconds));
        }
    }
    outcome.resolve(thumbnail);
}

// --- The user's own photo -------------------------------------------------------------------

QCoro::Task<> AvatarController::save(QByteArray bytes) {
    const std::optional<QByteArray> photo = std::move(bytes);
    co_await change(photo);
}

QCoro::Task<> AvatarController::remove() {
    const std::optional<QByteArray> none;
    co_await change(none);
}

void AvatarController::check(int generation) const {
    if (disposed_ || generation != generation_) {
        throw AvatarException(kAccountChanged);
    }
}

// Bytes mean an upload and nullopt a removal; an empty array still counts as an upload.
QCoro::Task<> AvatarController::change(std::optional<QByteArray> bytes) {
    if (!available() || saving_) {
        throw AvatarException(kNotReady);
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    const UserSession session = *session_;
    // Raised before waiting for the running refresh, so no new one can begin between that wait and
    // the upload.
    saving_ = true;
    error_.reset();
    notifyListeners();

    std::exception_ptr failure;
    try {
        if (refreshPending_) {
            const AsyncDone running = *refreshPending_;
            co_await running;
        }
        // Comes before check(), which reads members and so needs a living controller.
        if (!alive) {
            throw AvatarException(kAccountChanged);
        }
        check(generation);
        std::optional<QByteArray> thumbnail;
        AvatarMetadata stored;
        if (bytes) {
            thumbnail = avatarThumbnail(*bytes, log_);
            check(generation);
            stored = co_await storage_->upload(*bytes);
        } else {
            stored = co_await storage_->remove();
        }
        if (!alive) {
            throw AvatarException(kAccountChanged);
        }
        check(generation);
        // Both places are written because metadata() reads own_ for the user's id but users_ for a
        // reference by path.
        own_ = stored;
        users_.insert(session.userId(), stored);
        // The closing slash keeps user "u1" from matching the photos of "u12".
        const QString ownPrefix = QStringLiteral("avatars/") + session.accountId() +
                                  QLatin1Char('/') + session.userId() + QLatin1Char('/');
        // The keys are gathered first, as removing entries inside the loop would change the
        // container being walked.
        QStringList dropped;
        for (const auto& [key, pending] : images_) {
            if (key.startsWith(ownPrefix)) {
                dropped.append(key);
            }
        }
        for (const QString& key : dropped) {
            images_.remove(key);
            failedUntil_.remove(key);
        }
        // The thumbnail made from the uploaded bytes goes in under the new key, so the next
        // image() call needs no download.
        if (thumbnail) {
            PendingImage ready;
            ready.resolve(thumbnail);
            images_.put(cacheKey(stored), ready);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // With the controller gone, the log and the fields are out of reach, so the failure goes to
    // the caller as it is.
    if (!alive) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    const bool current = !disposed_ && generation == generation_;
    QString text;
    if (failure) {
        log_.error(LogSource::avatars, QStringLiteral("avatar_controller._save"), failure);
        try {
            std::rethrow_exception(failure);
        } catch (const AvatarException& known) {
            text = known.message();
        } catch (...) {
            text = QStringLiteral("Could not %1 your photo. Please retry.")
                       .arg(bytes ? QStringLiteral("save") : QStringLiteral("remove"));
        }
        if (current) {
            error_ = text;
        }
    }
    // After a change of user, saving_ may already belong to the new user's save and must stay as
    // it is.
    if (current) {
        saving_ = false;
        notifyListeners();
    }
    if (failure) {
        throw AvatarException(text);
    }
}

void AvatarController::dispose() {
    // The destructor calls this too, so a second run must do nothing.
    if (disposed_) {
        return;
    }
    disposed_ = true;
    ++generation_;
    timer_.reset();
    images_.clear();
    storage_->setSession(std::nullopt);
    disposeNotifier();
}

}  // namespace nembra
