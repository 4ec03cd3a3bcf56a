#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/contacts/domain/cloud_contact.h"

namespace nembra {

class AppLog;
class CloudContactsController;

// The cloud search behind the idle dialer's field: after a 250 ms pause in typing it asks the
// directory service for the first page of the whole directory filtered by the text, and offers
// at most four matches visible in the user's groups. A fresh cached page answers at once; it
// holds no cache of its own.
class CloudContactSearchController : public ChangeNotifier {
public:
    static inline const QString kNotReady =
        QStringLiteral("Cloud search is currently unavailable.");
    static inline const QString kFailed = QStringLiteral("Cloud search unavailable. Please retry.");
    static constexpr std::chrono::milliseconds kDebounce{250};
    static constexpr qsizetype kShown = 4;
    static constexpr qsizetype kMinimumQuery = 2;

    CloudContactSearchController(CloudContactsController& directory, TimerSource& timers,
                                 AppLog& log);
    ~CloudContactSearchController() override;

    void search(const QString& text, bool force = false);
    void retry() { search(query_, true); }
    void dispose();

    bool enabled() const;
    QList<CloudContact> contacts() const;
    bool hasMore() const;
    bool complete() const { return !loading_ && !error_ && !hasMore(); }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }

private:
    [[nodiscard]] QCoro::Task<> load(int generation, bool force);
    bool directoryReady() const;
    QList<CloudContact> visibleContacts() const;
    void directoryChanged();

    CloudContactsController& directory_;
    TimerSource& timers_;
    AppLog& log_;
    std::unique_ptr<TimerHandle> debounce_;
    int generation_ = 0;
    bool disposed_ = false;
    std::optional<QString> accountKey_;
    int revision_ = 0;
    QString query_;
    QList<CloudContact> contacts_;
    bool hasMore_ = false;
    bool loading_ = false;
    std::optional<QString> error_;
    ListenerId listener_ = 0;
    Lifetime lifetime_;
};

}  // namespace nembra
