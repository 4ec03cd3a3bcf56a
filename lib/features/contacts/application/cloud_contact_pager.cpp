/*
 * Holds the loaded part of one contact query and extends or reloads it page by page through the
 * directory. `loadMore`, `refresh`, `retry` and `ensureFresh` all end up in `run`, which allows
 * one operation at a time and makes later callers wait for it. Fetched pages are checked before
 * they reach the list, so a failure sets an error message and leaves the loaded contacts as they
 * were. After disposal, results still arriving are ignored.
 */
#include "lib/features/contacts/application/cloud_contact_pager.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/contacts/application/failure_message.h"

namespace nembra {

namespace {

// Appends the contacts whose ids are not known yet, in order, and makes them known.
void appendNew(QSet<QString>& known, QList<CloudContact>& into,
               const QList<CloudContact>& contacts) {
    for (const CloudContact& contact : contacts) {
        if (!known.contains(contact.id)) {
            known.insert(contact.id);
            into.append(contact);
        }
    }
}

}  // namespace

CloudContactPager::CloudContactPager(CloudContactsController& directory, CloudContactQuery query)
    : directory_(directory), query_(std::move(query)) {
    // A cached first page counts as loaded without a fetch. It keeps the time it was validated, so
    // `ensureFresh` judges its real age and not the age of this pager.
    if (const auto cached = directory_.cachedFirstPage(query_)) {
        contacts_ = cached->second.contacts;
        cursor_ = cached->second.cursor;
        hasMore_ = cached->second.hasMore;
        loaded_ = true;
        loadedPages_ = 1;
        validatedAt_ = cached->first;
    }
}

void CloudContactPager::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    disposeNotifier();
}

void CloudContactPager::replacePreference(const QString& contactId, ContactPreference value) {
    for (CloudContact& contact : contacts_) {
        if (contact.id == contactId) {
            contact = contact.withPreference(value);
        }
    }
}

// --- One operation at a time ----------------------------------------------------------------

QCoro::Task<> CloudContactPager::run(Work work, bool force) {
    if (disposed_) {
        co_return;
    }
    // A caller arriving during an operation only waits for it; its own work is not started, even
    // if it is of the other kind.
    if (operation_) {
        const AsyncDone running = *operation_;
        co_await running;
        co_return;
    }
    const AsyncDone done;
    // Set before the start, because the operation may finish without suspending and must then find
    // its own entry to clear.
    operation_ = done;
    static_cast<void>(runOperation(done, work, force));
    co_await done;
}

QCoro::Task<> CloudContactPager::runOperation(AsyncDone done, Work work, bool force) {
    // The operation runs detached from its caller, so it holds the pager alive until it ends.
    const std::shared_ptr<CloudContactPager> self = shared_from_this();
    if (work == Work::loadMore) {
        co_await doLoadMore(force);
    } else {
        co_await doRefresh();
    }
    // Cleared before the follow-up below, which would otherwise take this operation for a running
    // one and wait on it.
    if (operation_ && operation_->sameAs(done)) {
        operation_.reset();
    }
    if (!disposed_) {
        directory_.trimPagers();
    }
    // However many forced requests came in meanwhile, one follow-up serves them. Their callers are
    // released once it has started, not when it is done.
    const bool again = refreshAgain_ && !disposed_;
    if (again) {
        refreshAgain_ = false;
        static_cast<void>(ensureFresh(true));
    }
    done.resolve({});
}

QCoro::Task<> CloudContactPager::ensureFresh(bool force, qint64 maxAgeSeconds) {
    if (disposed_) {
        co_return;
    }
    if (operation_) {
        if (force) {
            // The running operation may have read its data before the change that led to this
            // request, so another refresh is noted for when it ends.
            refreshAgain_ = true;
        }
        const AsyncDone running = *operation_;
        co_await running;
        co_return;
    }
    // The age must be strictly below the limit: with 60 s, a list validated 59,999 ms ago is kept
    // and one of 60,000 ms is fetched again.
    if (!force && loaded_ && validatedAt_ &&
        validatedAt_->msecsTo(directory_.now()) < maxAgeSeconds * 1000) {
        co_return;
    }
    if (loaded_) {
        co_await refresh();
    } else {
        co_await loadMore(force);
    }
}

QCoro::Task<> CloudContactPager::loadMore(bool force) {
    co_await run(Work::loadMore, force);
}

QCoro::Task<> CloudContactPager::refresh() {
    co_await run(Work::refresh, true);
}

QCoro::Task<> CloudContactPager::retry() {
    // A failed refresh is repeated as a refresh, since loading the next page would leave the
    // outdated ones in place.
    if (refreshFailed_) {
        co_await refresh();
    } else {
        co_await loadMore(false);
    }
}

// --- The work -------------------------------------------------------------------------------

void CloudContactPager::checkCursor(const CloudContactPage& page,
                                    const std::optional<CloudContactCursor>& fetchedWith) {
    // A page that promises more but has no cursor, or the one it was fetched with, would lead to
    // the same page again without end.
    if (page.hasMore && (!page.cursor || page.cursor == fetchedWith)) {
        throw CloudContactsException(kNextPageFailed);
    }
}

void CloudContactPager::fail(const QString& operation, std::exception_ptr failure) {
    // Logged even after disposal; only the message for the view is skipped then.
    directory_.log_.error(LogSource::contacts, operation, failure);
    if (!disposed_) {
        error_ = cloudFailureMessage(failure, CloudContactsController::kLoadFailed);
    }
}

QCoro::Task<> CloudContactPager::doLoadMore(bool force) {
    if (!hasMore_ || disposed_) {
        co_return;
    }
    loading_ = true;
    error_.reset();
    notifyListeners();
    std::exception_ptr failure;
    try {
        const std::optional<CloudContactCursor> from = cursor_;
        const CloudContactQuery query = query_;
        const CloudContactPage page = co_await directory_.fetchPage(query, from, force);
        if (disposed_) {
            co_return;
        }
        checkCursor(page, from);
        // Contacts can shift between pages while the directory changes. With a and b loaded, a
        // next page of b and c adds only c.
        QSet<QString> known;
        for (const CloudContact& contact : contacts_) {
            known.insert(contact.id);
        }
        appendNew(known, contacts_, page.contacts);
        cursor_ = page.cursor;
        hasMore_ = page.hasMore;
        loaded_ = true;
        ++loadedPages_;
        // Later pages do not renew the time, because the earlier ones have not been checked again.
        if (!validatedAt_) {
            validatedAt_ = directory_.now();
        }
        refreshFailed_ = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(QStringLiteral("cloud_contacts_controller._loadMore"), failure);
    }
    if (!disposed_) {
        loading_ = false;
        notifyListeners();
    }
}

QCoro::Task<> CloudContactPager::doRefresh() {
    if (disposed_) {
        co_return;
    }
    loading_ = true;
    error_.reset();
    notifyListeners();
    std::exception_ptr failure;
    try {
        // Reloads as many pages as were loaded, so the list keeps its length. With three loaded
        // and only two left in the directory, the loop stops after two and the count becomes 2.
        const int wanted = std::max(loadedPages_, 1);
        const CloudContactQuery query = query_;
        QList<CloudContact> collected;
        QSet<QString> known;
        std::optional<CloudContactCursor> from;
        CloudContactPage last;
        int fetched = 0;
        do {
            last = co_await directory_.fetchPage(query, from, true);
            if (disposed_) {
                co_return;
            }
            checkCursor(last, from);
            appendNew(known, collected, last.contacts);
            ++fetched;
            from = last.cursor;
        } while (last.hasMore && fetched < wanted);
        // Replaced only once the last page has arrived, so a failure on the second page leaves the
        // old list and cursor intact.
        contacts_ = collected;
        cursor_ = last.cursor;
        hasMore_ = last.hasMore;
        loadedPages_ = fetched;
        validatedAt_ = directory_.now();
        loaded_ = true;
        refreshFailed_ = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(QStringLiteral("cloud_contacts_controller._refresh"), failure);
        if (!disposed_) {
            // Tells `retry` to repeat the refresh.
            refreshFailed_ = true;
        }
    }
    if (!disposed_) {
        loading_ = false;
        notifyListeners();
    }
}

}  // namespace nembra
