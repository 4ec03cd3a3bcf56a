#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <deque>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/collections/ordered_map.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/avatars/domain/avatar_storage.h"

namespace nembra {

class AppLog;
class Clock;

// The application-wide photo service, in memory only: the company's photo directory for the
// signed-in user (re-read every 60 s while in the foreground), small cached thumbnails for
// every view that shows a person (at most 100, four downloads at a time, a missing or broken
// photo not asked for again within 30 s), and saving or removing the user's own photo.
class AvatarController : public ChangeNotifier {
public:
    // Thumbnail PNG bytes, or none when there is no photo to show. The same object is handed
    // out for the same photo, so a view keyed on it never restarts.
    using PendingImage = AsyncOutcome<std::optional<QByteArray>>;

    static inline const QString kNotReady =
        QStringLiteral("Photo controls are not ready. Please retry.");
    static inline const QString kAccountChanged =
        QStringLiteral("The signed-in account has changed.");
    static inline const QString kRefreshFailed =
        QStringLiteral("Could not refresh photos. Check your connection and retry.");
    static constexpr std::chrono::seconds kRefreshInterval{60};
    static constexpr qsizetype kImageLimit = 100;
    static constexpr int kDownloadSlots = 4;
    static constexpr qint64 kRetrySeconds = 30;

    AvatarController(std::unique_ptr<AvatarStorage> storage, Clock& clock, TimerSource& timers,
                     AppLog& log);
    ~AvatarController() override;

    bool configured() const { return storage_->configured(); }
    bool available() const { return configured() && session_.has_value(); }
    const AvatarMetadata& own() const { return own_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }
    int generation() const { return generation_; }

    void setSession(std::optional<UserSession> session);
    void setForeground(bool foreground);
    // Never fails; a failure becomes `error`.
    [[nodiscard]] QCoro::Task<> refresh();
    std::optional<AvatarMetadata> metadata(const std::optional<AvatarReference>& reference) const;
    std::optional<PendingImage> image(const std::optional<AvatarReference>& reference);
    // Fail with AvatarException.
    [[nodiscard]] QCoro::Task<> save(QByteArray bytes);
    [[nodiscard]] QCoro::Task<> remove();
    void dispose();

private:
    static QString cacheKey(const AvatarMetadata& metadata);
    void startTimer();
    void check(int generation) const;
    [[nodiscard]] QCoro::Task<> runRefresh(AsyncDone done, int generation);
    [[nodiscard]] QCoro::Task<> load(PendingImage outcome, QString key, QString path,
                                     int generation);
    [[nodiscard]] QCoro::Task<> change(std::optional<QByteArray> bytes);

    std::unique_ptr<AvatarStorage> storage_;
    Clock& clock_;
    TimerSource& timers_;
    AppLog& log_;
    std::optional<UserSession> session_;
    int generation_ = 0;
    bool disposed_ = false;
    bool foreground_ = true;
    std::unique_ptr<TimerHandle> timer_;
    std::optional<AsyncDone> refreshPending_;
    OrderedMap<QString, PendingImage> images_;
    QHash<QString, QDateTime> failedUntil_;
    std::deque<AsyncDone> waiting_;
    int downloads_ = 0;
    QHash<QString, AvatarMetadata> users_;
    AvatarMetadata own_;
    bool saving_ = false;
    std::optional<QString> error_;
    Lifetime lifetime_;
};

}  // namespace nembra
