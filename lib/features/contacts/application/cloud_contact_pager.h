#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/features/contacts/domain/cloud_contact_query.h"

namespace nembra {

class CloudContactsController;

// The incremental, refreshable list of what one query selects. It grows page by page through
// the directory service, can be rebuilt in place, and runs one load or refresh at a time: a
// second request shares the running one, and a forced revalidation asked for meanwhile runs
// once after it. Lives in the service's registry, which alone disposes it.
class CloudContactPager : public ChangeNotifier,
                          public std::enable_shared_from_this<CloudContactPager> {
public:
    static inline const QString kNextPageFailed =
        QStringLiteral("Could not load the next page. Please refresh.");

    // Starts from the service's cached first page of the query, however old.
    CloudContactPager(CloudContactsController& directory, CloudContactQuery query);

    const CloudContactQuery& query() const { return query_; }
    const QList<CloudContact>& contacts() const { return contacts_; }
    qsizetype contactCount() const { return contacts_.size(); }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool hasMore() const { return hasMore_; }
    const std::optional<QString>& error() const { return error_; }
    bool isDisposed() const { return disposed_; }
    int loadedPages() const { return loadedPages_; }

    // Set by the view that shows the list.
    bool visible = false;
    QSet<QString> visibleContactIds;

    // Never fail; views read `error` and offer `retry`.
    [[nodiscard]] QCoro::Task<> ensureFresh(bool force = false,
                                            qint64 maxAgeSeconds = kDefaultMaxAgeSeconds);
    [[nodiscard]] QCoro::Task<> loadMore(bool force = false);
    [[nodiscard]] QCoro::Task<> refresh();
    [[nodiscard]] QCoro::Task<> retry();
    void dispose();

    static constexpr qint64 kDefaultMaxAgeSeconds = 60;

private:
    friend class CloudContactsController;
    enum class Work { loadMore, refresh };

    [[nodiscard]] QCoro::Task<> run(Work work, bool force);
    [[nodiscard]] QCoro::Task<> runOperation(AsyncDone done, Work work, bool force);
    [[nodiscard]] QCoro::Task<> doLoadMore(bool force);
    [[nodiscard]] QCoro::Task<> doRefresh();
    static void checkCursor(const CloudContactPage& page,
                            const std::optional<CloudContactCursor>& fetchedWith);
    void replacePreference(const QString& contactId, ContactPreference value);
    void fail(const QString& operation, std::exception_ptr failure);

    CloudContactsController& directory_;
    CloudContactQuery query_;
    QList<CloudContact> contacts_;
    std::optional<CloudContactCursor> cursor_;
    bool loading_ = false;
    bool loaded_ = false;
    bool hasMore_ = true;
    std::optional<QString> error_;
    bool disposed_ = false;
    int loadedPages_ = 0;
    bool refreshFailed_ = false;
    std::optional<QDateTime> validatedAt_;
    std::optional<AsyncDone> operation_;
    bool refreshAgain_ = false;
};

}  // namespace nembra
