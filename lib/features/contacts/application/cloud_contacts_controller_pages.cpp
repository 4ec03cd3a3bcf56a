/*
 * Serves directory pages, number lookups and shared pagers from the gateway. fetchPage() answers
 * from the page cache, joins a running fetch of the same page, or starts runPageFetch(), which
 * stores the page and settles the outcome its waiters share. After a wait, the generation taken
 * beforehand tells whether the session is still the same, and the lifetime guard whether the
 * controller still exists. refresh() ages pages and pagers without dropping them; refreshVisible()
 * then updates the shown pagers. Pagers are shared by query key, so each acquirePager() needs one
 * releasePager().
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contact_pager.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"

namespace nembra {

namespace {

const QString kContactKey = QStringLiteral("contact:");

}  // namespace

// The parts go into a JSON array, so no separator inside a name or id can make two keys collide. A
// first page ends in two nulls, as in ["q",null,null], which differs from a cursor holding empty
// strings.
QString CloudContactsController::pageKey(const CloudContactQuery& query,
                                         const std::optional<CloudContactCursor>& cursor) const {
    const QJsonValue none(QJsonValue::Null);
    const QJsonArray parts{query.key(), cursor ? QJsonValue(cursor->name) : none,
                           cursor ? QJsonValue(cursor->id) : none};
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

// --- Page fetch -----------------------------------------------------------------------------

QCoro::Task<CloudContactPage> CloudContactsController::fetchPage(
    CloudContactQuery query, std::optional<CloudContactCursor> cursor, bool force) {
    const QString key = pageKey(query, cursor);
    if (!force) {
        const CachedPage* cached = pages_.find(key);
        if (cached && isFresh(cached->storedAt, kFreshSeconds)) {
            // Copied out before touch(), so the result does not depend on the pointer into the map
            // staying valid.
            const CloudContactPage page = cached->page;
            pages_.touch(key);
            ++diagnostics_.pageHits;
            co_return page;
        }
    }
    // This applies to forced calls too: force skips the cache but still joins a fetch that is
    // already running.
    const auto running = pendingPages_.constFind(key);
    if (running != pendingPages_.constEnd()) {
        ++diagnostics_.sharedPageRequests;
        const AsyncOutcome<CloudContactPage> shared = running.value();
        co_return co_await shared;
    }
    const AsyncOutcome<CloudContactPage> outcome;
    // Registered before the fetch starts, because a QCoro task runs at once up to its first
    // suspension. A fetch that fails immediately must find its own entry to remove.
    pendingPages_.insert(key, outcome);
    static_cast<void>(runPageFetch(outcome, key, query, cursor));
    co_return co_await outcome;
}

QCoro::Task<> CloudContactsController::runPageFetch(AsyncOutcome<CloudContactPage> outcome,
                                                    QString key, CloudContactQuery query,
                                                    std::optional<CloudContactCursor> cursor) {
    const LifetimeGuard alive = lifetime_.guard();
    // These snapshots must be taken before the wait; the checks after it compare them with the
    // current values.
    const int generation = generation_;
    const int startVersion = preferenceVersion_;
    const int startFilterVersion = filterVersion_;
    std::optional<CloudContactPage> result;
    std::exception_ptr failure;
    try {
        if (!accountKey_) {
            throw CloudContactsException(kUnavailable);
        }
        ++diagnostics_.pageReads;
        const CloudContactPage fetched = co_await gateway_->fetchPage(query, cursor);
        // Saved flags can change which contacts belong in a favorites or hidden page, so such a
        // page is refused when the filter version moved. An unfiltered page stays usable, since
        // its flags are corrected below.
        if (!alive || !isCurrent(generation) ||
            (query.filter != CloudContactFilter::all && filterVersion_ != startFilterVersion)) {
            throw CloudContactsException(kDirectoryChanged);
        }
        for (const CloudContact& contact : fetched.contacts) {
            // Fetched flags are remembered only if no newer version is recorded and no save is
            // running for the contact. With a start version of 4, a contact at version 5 keeps its
            // remembered flags, while one without a version counts as 0 and takes the fetched
            // ones.
            if (preferenceVersions_.value(contact.id, 0) <= startVersion &&
                !mutations_.contains(kContactKey + contact.id)) {
                rememberPreference(contact.id, contact.preference);
            }
        }
        CloudContactPage page{.hasMore = fetched.hasMore, .cursor = fetched.cursor};
        for (const CloudContact& contact : fetched.contacts) {
            page.contacts.append(contact.withPreference(preferenceFor(contact)));
        }
        pages_.put(key, CachedPage{.storedAt = now(), .query = query, .page = page});
        // Storing a 31st page drops the one at the front.
        while (pages_.size() > kPageCacheLimit) {
            pages_.popFront();
        }
        result = page;
    } catch (...) {
        failure = std::current_exception();
    }
    // Members may be touched only while the controller lives. The sameAs() test keeps this fetch
    // from removing a later one registered under the same key.
    if (alive) {
        const auto registered = pendingPages_.find(key);
        if (registered != pendingPages_.end() && registered.value().sameAs(outcome)) {
            pendingPages_.erase(registered);
        }
    }
    // Settled on both paths, even after the controller is gone, or the waiters would hang. The
    // entry is removed first, so a waiter that retries starts a new fetch.
    if (failure) {
        outcome.fail(failure);
    } else {
        outcome.resolve(*result);
    }
}

std::optional<std::pair<QDateTime, CloudContactPage>> CloudContactsController::cachedFirstPage(
    const CloudContactQuery& query) const {
    // Age is not checked here, so a stale page is returned as well; pageIsFresh() judges the
    // stored time.
    const CachedPage* cached = pages_.find(pageKey(query, std::nullopt));
    if (!cached) {
        return std::nullopt;
    }
    return std::pair(cached->storedAt, cached->page);
}

bool CloudContactsController::pageIsFresh(const CloudContactQuery& query) const {
    const auto cached = cachedFirstPage(query);
    return cached && isFresh(cached->first, kFreshSeconds);
}

std::optional<CloudContactPage> CloudContactsController::cachedPage(
    const CloudContactQuery& query) const {
    const auto cached = cachedFirstPage(query);
    return cached ? std::optional(cached->second) : std::nullopt;
}

// --- Refresh --------------------------------------------------------------------------------

QCoro::Task<> CloudContactsController::refresh() {
    if (disposed_ || !accountKey_) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    ++identityRevision_;
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // An epoch stamp makes the pages stale but keeps them, so cachedPage() can still supply
    // content during the reload.
    for (auto& [key, cached] : pages_) {
        cached.storedAt = epoch;
    }
    for (auto& [key, pager] : pagers_) {
        pager->validatedAt_.reset();
    }
    ++revision_;
    notifyListeners();
    co_await loadMetadata(true);
    if (alive && isCurrent(generation) && metadata_ && metadata_->ready) {
        co_await loadCounts(true);
    }
}

QCoro::Task<> CloudContactsController::refreshVisible(
    QList<std::shared_ptr<CloudContactPager>> pagers, bool force, bool resumed) {
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    if (force) {
        co_await refresh();
    } else {
        co_await loadMetadata(false);
    }
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    std::vector<QCoro::Task<>> work;
    // A forced run has already been through refresh(), which loads the counts itself once the
    // metadata is ready.
    if (!force) {
        work.push_back(loadCounts(false));
    }
    for (const std::shared_ptr<CloudContactPager>& pager : pagers) {
        // Unfiltered lists may be 300 seconds old, but only 60 after a resume. Favorites and
        // hidden lists get 60 in both cases.
        const bool longAge = !resumed && pager->query().filter == CloudContactFilter::all;
        const qint64 maxAge = longAge ? kAllListsFreshSeconds : kFreshSeconds;
        work.push_back(pager->ensureFresh(force, maxAge));
    }
    // The tasks began when they were created above, so they overlap; this loop only waits for them
    // to end.
    for (QCoro::Task<>& task : work) {
        co_await std::move(task);
    }
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    QStringList ids;
    for (const std::shared_ptr<CloudContactPager>& pager : pagers) {
        for (const QString& id : pager->visibleContactIds) {
            ids.append(id);
        }
        for (const CloudContact& contact : pager->contacts()) {
            if (preferenceFor(contact).hidden) {
                ids.append(contact.id);
            }
        }
    }
    co_await loadContactPreferences(ids);
}

// Groups missing from the metadata are ignored. A contact in hidden group A and visible group B is
// shown, one in A alone is not, and one with no known group is shown.
bool CloudContactsController::visibleInGroups(const CloudContact& contact) const {
    QSet<QString> known;
    if (metadata_) {
        for (const ContactGroup& group : metadata_->groups) {
            known.insert(group.id);
        }
    }
    bool anyKnown = false;
    for (const QString& groupId : contact.groupIds) {
        if (!known.contains(groupId)) {
            continue;
        }
        anyKnown = true;
        if (!groupPreference(groupId).hidden) {
            return true;
        }
    }
    return !anyKnown;
}

QCoro::Task<QList<CloudContact>> CloudContactsController::lookupNumber(QString number) {
    if (!accountKey_ || disposed_) {
        co_return QList<CloudContact>();
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    ++diagnostics_.phoneReads;
    const QList<CloudContact> found = co_await gateway_->lookupNumber(number);
    // A result that arrives after a session switch becomes an empty list, so one account's
    // contacts never reach the next.
    if (!alive || !isCurrent(generation)) {
        co_return QList<CloudContact>();
    }
    co_return found;
}

// --- Pager registry -------------------------------------------------------------------------

std::shared_ptr<CloudContactPager> CloudContactsController::acquirePager(
    const CloudContactQuery& query) {
    const QString key = query.key();
    std::shared_ptr<CloudContactPager> pager;
    // Taking the pager out and putting it back moves it to the end of the order, which makes
    // trimPagers() drop the longest unused first.
    if (std::optional<std::shared_ptr<CloudContactPager>> known = pagers_.take(key)) {
        ++diagnostics_.windowHits;
        pager = std::move(*known);
    } else {
        pager = std::make_shared<CloudContactPager>(*this, query);
    }
    pagers_.put(key, pager);
    pagerUsers_.insert(key, pagerUsers_.value(key, 0) + 1);
    return pager;
}

void CloudContactsController::releasePager(const std::shared_ptr<CloudContactPager>& pager) {
    const QString key = pager->query().key();
    const std::shared_ptr<CloudContactPager>* registered = pagers_.find(key);
    // A pager that is no longer the registered one for its key must not lower the count of its
    // successor.
    if (!registered || registered->get() != pager.get()) {
        return;
    }
    const int users = pagerUsers_.value(key, 1);
    if (users <= 1) {
        pagerUsers_.remove(key);
    } else {
        pagerUsers_.insert(key, users - 1);
    }
    trimPagers();
}

void CloudContactsController::trimPagers() {
    QList<std::pair<QString, std::shared_ptr<CloudContactPager>>> idle;
    qsizetype contacts = 0;
    for (const auto& [key, pager] : pagers_) {
        if (!pagerUsers_.contains(key)) {
            idle.append({key, pager});
            contacts += pager->contactCount();
        }
    }
    // Either limit triggers removal from the oldest end. Two idle pagers of 900 contacts make
    // 1800, over 1500, so the first goes and 900 remain. The list holds its own references, so a
    // pager outlives its removal from the map until dispose() has run.
    while (!idle.isEmpty() &&
           (idle.size() > kIdlePagerLimit || contacts > kIdlePagerContactLimit)) {
        const auto [key, pager] = idle.takeFirst();
        pagers_.remove(key);
        contacts -= pager->contactCount();
        pager->dispose();
    }
}

}  // namespace nembra
