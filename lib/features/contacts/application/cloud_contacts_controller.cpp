/*
 * Keeps one account's contact data in memory: metadata, counts, contact, group and company
 * preferences, and cached pages. Loads go through joinOrStart or, for contact preferences, through
 * batches, so that callers asking for the same thing wait on one AsyncDone. Saves lock their key
 * in mutations_, call the gateway, then update the local copies and end in finishSave. Loads and
 * saves take generation_ at the start, and setSession and dispose move it on, so a late answer is
 * not stored for another account. Revision and version counters guard in the same way against
 * loads overtaken by a save.
 */
#include "lib/features/contacts/application/cloud_contacts_controller.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contact_pager.h"
#include "lib/features/contacts/application/failure_message.h"

namespace nembra {

namespace {

// The prefix keeps the three kinds apart in the one set mutations_: contact 7 is "contact:7" and
// group 7 is "group:7".
const QString kContactKey = QStringLiteral("contact:");
const QString kGroupKey = QStringLiteral("group:");
const QString kCompanyKey = QStringLiteral("company:");

// Forgets the pending load unless another one has replaced it.
void clearPending(std::optional<AsyncDone>& pending, const AsyncDone& done) {
    if (pending && pending->sameAs(done)) {
        pending.reset();
    }
}

}  // namespace

CloudContactsController::CloudContactsController(std::unique_ptr<CloudContactsGateway> gateway,
                                                 Clock& clock, AppLog& log)
    : clock_(clock), log_(log), gateway_(std::move(gateway)) {}

CloudContactsController::~CloudContactsController() {
    if (!disposed_) {
        dispose();
    }
}

QDateTime CloudContactsController::now() const {
    return clock_.now();
}

bool CloudContactsController::isFresh(const std::optional<QDateTime>& at, qint64 seconds) const {
    // An unset time is not fresh. With 60 seconds, an age of 59,999 ms is fresh and 60,000 ms is
    // not.
    return at && at->msecsTo(now()) < seconds * 1000;
}

void CloudContactsController::logWarning(const QString& operation, std::exception_ptr failure) {
    log_.write(LogSeverity::warning, LogSource::contacts, QStringLiteral("Operation failed"),
               {.error = failure, .operation = operation});
}

void CloudContactsController::logError(const QString& operation, std::exception_ptr failure) {
    log_.error(LogSource::contacts, operation, failure);
}

// --- Session --------------------------------------------------------------------------------

void CloudContactsController::setSession(std::optional<UserSession> session) {
    // Account a1 with user u7 gives "a1:u7", so changing either one counts as a new session; the
    // same pair again keeps what is loaded.
    const std::optional<QString> key =
        session ? std::optional(session->accountId() + QLatin1Char(':') + session->userId())
                : std::nullopt;
    if (key == accountKey_ || disposed_) {
        return;
    }
    // Moved on before anything is cleared, so that running loads and saves find themselves
    // outdated when they resume.
    ++generation_;
    accountKey_ = key;
    gateway_->setSession(std::move(session));

    metadata_.reset();
    loadedAt_.reset();
    error_.reset();
    // Dropping the handles lets the new account start its own loads instead of joining those of
    // the old one; callers already waiting hold copies and are still resolved.
    metadataPending_.reset();
    companyPreferencesPending_.reset();
    companyPreferencesLoadedAt_.reset();
    companyPreferencesError_.reset();
    loading_ = false;
    companyPreferencesLoading_ = false;

    companyPreferences_.clear();
    preferences_.clear();
    groupPreferences_.clear();
    mutations_.clear();
    preferenceTimes_.clear();
    preferenceVersions_.clear();
    pendingPreferences_.clear();
    preferencesError_.reset();
    counts_.reset();
    countsError_.reset();
    countsAt_.reset();
    countsPending_.reset();
    viewState_ = {};

    disposePagers();
    diagnostics_.reset();
    ++identityRevision_;
    // Comes last because it notifies, and listeners should find the new account with the old data
    // gone.
    invalidate();
}

void CloudContactsController::invalidate() {
    pages_.clear();
    pendingPages_.clear();
    ++revision_;
    if (!disposed_) {
        notifyListeners();
    }
}

void CloudContactsController::disposePagers() {
    for (auto& [key, pager] : pagers_) {
        pager->dispose();
    }
    pagers_.clear();
    pagerUsers_.clear();
}

void CloudContactsController::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    ++generation_;
    disposePagers();
    gateway_->dispose();
    disposeNotifier();
}

// --- Shared loads ---------------------------------------------------------------------------

QCoro::Task<> CloudContactsController::joinOrStart(std::optional<AsyncDone>& pending, bool allowed,
                                                   bool due, int* hits, LoadRun run) {
    // A running load is joined even by a forced call. The handle is copied because pending can be
    // reset or replaced during the wait.
    if (pending) {
        const AsyncDone running = *pending;
        co_await running;
        co_return;
    }
    if (!allowed) {
        co_return;
    }
    if (!due) {
        if (hits) {
            ++*hits;
        }
        co_return;
    }
    const AsyncDone done;
    // Stored before the run starts: a QCoro task runs at once up to its first real wait, so a load
    // that fails immediately, as a metadata load without an account does, clears the handle before
    // this function goes on.
    pending = done;
    static_cast<void>((this->*run)(done, generation_));
    co_await done;
}

QCoro::Task<> CloudContactsController::loadMetadata(bool force) {
    const bool due = force || error_ || !isFresh(loadedAt_, kFreshSeconds);
    co_await joinOrStart(metadataPending_, !disposed_, due, &diagnostics_.metadataHits,
                         &CloudContactsController::runMetadataLoad);
}

QCoro::Task<> CloudContactsController::runMetadataLoad(AsyncDone done, int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    // Noted before the request goes out. If a group save raises it from 3 to 4 meanwhile, the
    // reply may hold the older value, so the metadata is taken but its group preferences are not.
    const int groupRevision = groupMutationRevision_;
    loading_ = true;
    error_.reset();
    notifyListeners();
    std::exception_ptr failure;
    try {
        if (!accountKey_) {
            // Thrown inside the try so that a signed-out load ends up in error_ like a failed
            // request.
            throw CloudContactsException(kSignInRequired);
        }
        ++diagnostics_.metadataReads;
        const CloudDirectoryMetadata loaded = co_await gateway_->loadMetadata();
        if (alive && isCurrent(generation)) {
            metadata_ = loaded;
            if (groupMutationRevision_ == groupRevision) {
                groupPreferences_ = loaded.preferences;
            }
            loadedAt_ = now();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            logError(QStringLiteral("cloud_contacts_controller.loadMetadata"), failure);
        }
        // Comes before the handle is resolved, so that a waiter that resumes can start a new load.
        clearPending(metadataPending_, done);
        if (isCurrent(generation)) {
            if (failure) {
                error_ = cloudFailureMessage(failure, kLoadFailed);
            }
            loading_ = false;
            notifyListeners();
        }
    }
    // Reached after a failure and even when the service is gone, since callers would otherwise
    // wait forever; they learn of a failure from error_, not from an exception.
    done.resolve({});
}

QCoro::Task<> CloudContactsController::loadCounts(bool force) {
    const bool allowed = !disposed_ && accountKey_ && metadata_ && metadata_->ready;
    const bool due = force || countsError_ || !isFresh(countsAt_, kCountsFreshSeconds);
    co_await joinOrStart(countsPending_, allowed, due, &diagnostics_.countHits,
                         &CloudContactsController::runCountsLoad);
}

QCoro::Task<> CloudContactsController::runCountsLoad(AsyncDone done, int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    std::exception_ptr failure;
    try {
        ++diagnostics_.countReads;
        const CloudContactCounts loaded = co_await gateway_->loadCounts();
        if (alive && isCurrent(generation)) {
            counts_ = loaded;
            countsAt_ = now();
            // Cleared on success, not at the start, so the old error stays readable while a retry
            // runs; a failed retry leaves the earlier counts in place.
            countsError_.reset();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            logWarning(QStringLiteral("cloud_contacts_controller.loadCounts"), failure);
        }
        clearPending(countsPending_, done);
        if (isCurrent(generation)) {
            if (failure) {
                countsError_ = kCountsFailed;
            }
            notifyListeners();
        }
    }
    done.resolve({});
}

QCoro::Task<> CloudContactsController::loadCompanyPreferences(bool force) {
    const bool allowed = !disposed_ && configured() && accountKey_;
    const bool due =
        force || companyPreferencesError_ || !isFresh(companyPreferencesLoadedAt_, kFreshSeconds);
    co_await joinOrStart(companyPreferencesPending_, allowed, due, nullptr,
                         &CloudContactsController::runCompanyPreferencesLoad);
}

QCoro::Task<> CloudContactsController::runCompanyPreferencesLoad(AsyncDone done, int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const int companyRevision = companyMutationRevision_;
    companyPreferencesLoading_ = true;
    companyPreferencesError_.reset();
    notifyListeners();
    std::exception_ptr failure;
    try {
        ++diagnostics_.companyPreferenceReads;
        const ContactPreferences loaded = co_await gateway_->loadCompanyPreferences();
        // toggleCompanyPreference raises the counter before sending and again at the end, so a
        // load that spans either moment is dropped. The load time is then left as it was and does
        // not claim fresher data.
        if (alive && isCurrent(generation) && companyMutationRevision_ == companyRevision) {
            companyPreferences_ = loaded;
            companyPreferencesLoadedAt_ = now();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            logWarning(QStringLiteral("cloud_contacts_controller.loadCompanyPreferences"), failure);
        }
        clearPending(companyPreferencesPending_, done);
        if (isCurrent(generation)) {
            if (failure) {
                companyPreferencesError_ = kSyncFailed;
            }
            companyPreferencesLoading_ = false;
            notifyListeners();
        }
    }
    done.resolve({});
}

// --- Preferences ----------------------------------------------------------------------------

ContactPreference CloudContactsController::companyPreference(const QString& userId) const {
    return companyPreferences_.value(userId);
}

GroupPreference CloudContactsController::groupPreference(const QString& groupId) const {
    return groupPreferences_.value(groupId);
}

bool CloudContactsController::isSavingGroup(const QString& groupId) const {
    return mutations_.contains(kGroupKey + groupId);
}

bool CloudContactsController::isSavingContact(const QString& contactId) const {
    return mutations_.contains(kContactKey + contactId);
}

bool CloudContactsController::isSavingCompanyUser(const QString& userId) const {
    return mutations_.contains(kCompanyKey + userId);
}

ContactPreference CloudContactsController::preferenceFor(const CloudContact& contact) const {
    // The remembered value wins because the contact may come from a page fetched before the last
    // save.
    const ContactPreference* remembered = preferences_.find(contact.id);
    return remembered ? *remembered : contact.preference;
}

void CloudContactsController::rememberPreference(const QString& id, ContactPreference value) {
    preferences_.put(id, value);
    preferenceTimes_.insert(id, now());
    // Losing its time makes an evicted id due for loading again. Its version stays while a save of
    // it is running, because runPreferenceBatch uses it to spot outdated replies.
    while (preferences_.size() > kPreferenceLimit) {
        const QString evicted = preferences_.popFront().first;
        preferenceTimes_.remove(evicted);
        if (!mutations_.contains(kContactKey + evicted)) {
            preferenceVersions_.remove(evicted);
        }
    }
}

// Sorts the ids three ways: those already being fetched are waited for, those not fresh are
// requested, and fresh ones need nothing. For A, B, A, C with B on its way and C fresh, one
// request goes out for A, and the call waits for it and for B's.
QCoro::Task<> CloudContactsController::loadContactPreferences(QStringList ids) {
    if (disposed_ || !accountKey_) {
        co_return;
    }
    QList<AsyncDone> waits;
    QStringList batch;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        const auto pending = pendingPreferences_.constFind(id);
        if (pending != pendingPreferences_.constEnd()) {
            waits.append(pending.value());
        } else if (!isFresh(preferenceTimes_.contains(id)
                                ? std::optional(preferenceTimes_.value(id))
                                : std::nullopt,
                            kFreshSeconds)) {
            batch.append(id);
        }
    }
    if (!batch.isEmpty()) {
        const AsyncDone done;
        // Registered before the batch starts, because the batch removes these entries when it ends
        // and may end without waiting.
        for (const QString& id : batch) {
            pendingPreferences_.insert(id, done);
        }
        static_cast<void>(runPreferenceBatch(done, batch, generation_));
        waits.append(done);
    }
    for (const AsyncDone& wait : waits) {
        co_await wait;
    }
}

QCoro::Task<> CloudContactsController::runPreferenceBatch(AsyncDone done, QStringList batch,
                                                          int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const int startVersion = preferenceVersion_;
    std::exception_ptr failure;
    try {
        ++diagnostics_.preferenceReads;
        const ContactPreferences loaded = co_await gateway_->loadContactPreferences(batch);
        if (alive && isCurrent(generation)) {
            for (const QString& id : batch) {
                // If the batch starts at version 7, a save begun later stamps its contact 8, so
                // the loaded value may be older and is skipped. A save begun earlier and still
                // running may carry no higher number, which is why mutations_ is tested too.
                if (preferenceVersions_.value(id, 0) > startVersion ||
                    mutations_.contains(kContactKey + id)) {
                    continue;
                }
                // An id the reply lacks is remembered with the default preference, so it counts as
                // fresh and is not asked for again at once.
                rememberPreference(id, loaded.value(id));
            }
            preferencesError_.reset();
            notifyListeners();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            logWarning(QStringLiteral("cloud_contacts_controller.loadContactPreferences"), failure);
            if (isCurrent(generation)) {
                preferencesError_ = kSyncFailed;
                notifyListeners();
            }
        }
        for (const QString& id : batch) {
            const auto pending = pendingPreferences_.find(id);
            // After a session change the same id may belong to a newer batch, whose entry must
            // stay.
            if (pending != pendingPreferences_.end() && pending.value().sameAs(done)) {
                pendingPreferences_.erase(pending);
            }
        }
    }
    done.resolve({});
}

// --- Saves ----------------------------------------------------------------------------------

void CloudContactsController::finishSave(const QString& key, int generation,
                                         std::exception_ptr failure, const QString& operation,
                                         const QString& fallback) {
    if (failure) {
        logError(operation, failure);
    }
    // An outdated save ends here without a throw. Its lock went with the old session, and the new
    // one may hold the same key.
    if (!isCurrent(generation)) {
        return;
    }
    // Released before notifying and throwing, so that a failed save can be tried again.
    mutations_.remove(key);
    notifyListeners();
    if (failure) {
        throw CloudContactsException(cloudFailureMessage(failure, fallback));
    }
}

// Returns true when the gateway took the value. False means the save was refused at the start, for
// example because this contact is already being saved, or failed after the session had changed or
// the service had gone. A failure in the current session is thrown by finishSave.
QCoro::Task<bool> CloudContactsController::saveContactPreference(CloudContact contact,
                                                                 ContactPreference value) {
    const QString id = contact.id;
    const QString key = kContactKey + id;
    if (disposed_ || !accountKey_ || mutations_.contains(key)) {
        co_return false;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    mutations_.insert(key);
    // Stamped now against replies to batches already running, and again on success against batches
    // begun while the save was running.
    preferenceVersions_.insert(id, ++preferenceVersion_);
    notifyListeners();

    std::exception_ptr failure;
    try {
        co_await gateway_->saveContactPreference(id, value);
        if (alive && isCurrent(generation)) {
            rememberPreference(id, value);
            preferenceVersions_.insert(id, ++preferenceVersion_);
            ++filterVersion_;
            patchAfterContactSave(id, value);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        finishSave(key, generation, failure,
                   QStringLiteral("cloud_contacts_controller.saveContactPreference"), kSaveFailed);
    }
    co_return !failure;
}

void CloudContactsController::patchAfterContactSave(const QString& contactId,
                                                    ContactPreference value) {
    QStringList keys;
    // The keys are copied because the loop below removes entries from pages_.
    for (const auto& [key, entry] : pages_) {
        keys.append(key);
    }
    for (const QString& key : keys) {
        CachedPage* entry = pages_.find(key);
        // The new value can change what a filtered page contains, so such a page is dropped; in an
        // unfiltered one the contact keeps its place and is updated there.
        if (entry->query.filter != CloudContactFilter::all) {
            pages_.remove(key);
            continue;
        }
        for (CloudContact& contact : entry->page.contacts) {
            if (contact.id == contactId) {
                contact = contact.withPreference(value);
            }
        }
    }
    for (auto& [key, pager] : pagers_) {
        pager->replacePreference(contactId, value);
        if (pager->query().filter != CloudContactFilter::all) {
            // Marks a filtered list as unvalidated; a visible one is asked to refresh now, without
            // the save waiting for it.
            pager->validatedAt_.reset();
            if (pager->visible) {
                static_cast<void>(pager->ensureFresh(true));
            }
        }
    }
}

QCoro::Task<bool> CloudContactsController::saveGroupPreference(QString groupId,
                                                               GroupPreference value) {
    const QString key = kGroupKey + groupId;
    if (disposed_ || !accountKey_ || mutations_.contains(key)) {
        co_return false;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    mutations_.insert(key);
    notifyListeners();

    std::exception_ptr failure;
    try {
        co_await gateway_->saveGroupPreference(groupId, value);
        if (alive && isCurrent(generation)) {
            groupPreferences_.insert(groupId, value);
            // Makes a metadata load already running leave the group preferences alone.
            ++groupMutationRevision_;
            notifyListeners();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        finishSave(key, generation, failure,
                   QStringLiteral("cloud_contacts_controller.saveGroupPreference"), kSaveFailed);
    }
    co_return !failure;
}

QCoro::Task<bool> CloudContactsController::toggleCompanyPreference(QString userId,
                                                                   ContactPreferenceField field) {
    const QString key = kCompanyKey + userId;
    if (disposed_ || !accountKey_ || mutations_.contains(key)) {
        co_return false;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const int generation = generation_;
    mutations_.insert(key);
    notifyListeners();

    std::exception_ptr failure;
    bool saved = false;
    try {
        // The new value is a flip of the current one, so that must be loaded first. The lock is
        // already held, so a second toggle during this wait returns false. The load does not throw
        // its failure, hence the tests that follow.
        co_await loadCompanyPreferences(false);
        if (alive && isCurrent(generation)) {
            if (!companyPreferencesLoadedAt_ || companyPreferencesError_) {
                throw CloudContactsException(kPreferencesNotLoaded);
            }
            ContactPreference next = companyPreference(userId);
            if (field == ContactPreferenceField::favorite) {
                next.favorite = !next.favorite;
            } else {
                next.hidden = !next.hidden;
            }
            ++companyMutationRevision_;
            co_await gateway_->saveCompanyPreference(userId, next);
            // Set once the gateway has accepted, so the result is true even if the session changed
            // during the request; if it changed before sending, nothing is sent and the result is
            // false.
            saved = true;
            if (alive && isCurrent(generation)) {
                companyPreferences_.insert(userId, next);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (isCurrent(generation)) {
            // Raised after a failure too, and before finishSave, which may throw: a load begun
            // during the request could hold either value.
            ++companyMutationRevision_;
        }
        finishSave(key, generation, failure,
                   QStringLiteral("cloud_contacts_controller.toggleCompanyPreference"),
                   kCompanySaveFailed);
    }
    co_return saved;
}

}  // namespace nembra
