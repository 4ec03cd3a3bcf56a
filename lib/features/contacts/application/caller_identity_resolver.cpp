/*
 * Names callers from local contacts, held by normalized number, and from cloud lookups kept in an
 * ordered cache. `resolve` starts a lookup or waits on the one already running for that number,
 * while `match` and `display` read what is there and never fetch. When the cloud directory's
 * identity revision changes, the generation is raised and the cache emptied, so a lookup still
 * running finishes without storing its answer.
 */
#include "lib/features/contacts/application/caller_identity_resolver.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/contacts/domain/contact_number.h"

namespace nembra {

namespace {

CallerIdentity cloudIdentity(const CloudContact& contact) {
    return {.name = contact.name,
            .source = CallerIdentitySource::cloud,
            .company = contact.company,
            .jobTitle = contact.jobTitle,
            .email = contact.emails.isEmpty() ? QString() : contact.emails.first(),
            .avatar = contact.avatar};
}

bool hasText(const QString& text) {
    return !text.trimmed().isEmpty();
}

}  // namespace

CallerIdentityResolver::CallerIdentityResolver(CloudContactsController& cloud, Clock& clock,
                                               AppLog& log)
    : cloud_(cloud),
      clock_(clock),
      log_(log),
      revision_(cloud.identityRevision()),
      accountKey_(cloud.accountKey()) {
    listener_ = cloud_.addListener([this] { directoryChanged(); });
}

CallerIdentityResolver::~CallerIdentityResolver() {
    dispose();
}

void CallerIdentityResolver::setLocalContacts(const QList<Contact>& contacts) {
    local_.clear();
    for (const Contact& contact : contacts) {
        const std::optional<QString> key = normalizeContactNumber(contact.extension());
        if (key && !local_.contains(*key)) {
            local_.insert(*key, contact);
        }
    }
    notifyListeners();
}

std::optional<CallerIdentity> CallerIdentityResolver::match(const QString& number) const {
    const std::optional<QString> key = normalizeContactNumber(number);
    if (!key) {
        return std::nullopt;
    }
    const auto local = local_.constFind(*key);
    if (local != local_.constEnd()) {
        return CallerIdentity{.name = local->name(),
                              .source = CallerIdentitySource::local,
                              .avatar = AvatarReference::forUser(local->id())};
    }
    // Expiry is not checked here: an outdated name stays visible until a new lookup replaces it.
    // An entry without an identity reads the same as no entry.
    const Entry* cached = cache_.find(*key);
    return cached ? cached->identity : std::nullopt;
}

CallerIdentity CallerIdentityResolver::display(const QString& number, const QString& name) const {
    if (std::optional<CallerIdentity> known = match(number)) {
        return *known;
    }
    const QString shown = hasText(name) ? name : (hasText(number) ? number : kUnknown);
    return {.name = shown, .source = CallerIdentitySource::call};
}

QCoro::Task<> CallerIdentityResolver::resolve(QString number) {
    const std::optional<QString> key = normalizeContactNumber(number);
    if (!key || local_.contains(*key) || !cloud_.accountKey() || disposed_) {
        co_return;
    }
    std::optional<CallerIdentity> previous;
    // Taking the entry out and putting it back moves it to the end, so eviction from the front
    // hits the number resolved longest ago. An expired entry goes back too and is shown while the
    // new lookup runs.
    if (std::optional<Entry> cached = cache_.take(*key)) {
        previous = cached->identity;
        const bool live = clock_.now() < cached->expires;
        cache_.put(*key, std::move(*cached));
        if (live) {
            ++cloud_.diagnostics().phoneHits;
            co_return;
        }
    }
    const auto running = pending_.constFind(*key);
    if (running != pending_.constEnd()) {
        // Copied before waiting, because the hash entry is erased when the lookup ends or the
        // directory changes.
        const AsyncDone shared = running.value();
        co_await shared;
        co_return;
    }
    const AsyncDone done;
    // Registered before the lookup starts: one that finished without suspending would otherwise
    // leave a completed entry behind, and later calls would wait on it instead of looking up.
    pending_.insert(*key, done);
    static_cast<void>(lookup(done, *key, generation_, previous));
    co_await done;
}

QCoro::Task<> CallerIdentityResolver::lookup(AsyncDone done, QString key, int generation,
                                             std::optional<CallerIdentity> previous) {
    // The resolver may be destroyed during the wait below, so members are touched afterwards only
    // if this guard still holds.
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<CallerIdentity> identity;
    qint64 lifetime = kAnswerSeconds;
    std::exception_ptr failure;
    try {
        const QList<CloudContact> found = co_await cloud_.lookupNumber(key);
        // Only a single match names the caller. Two contacts sharing a number give no identity,
        // and that answer is cached for the full 300 s as well.
        if (found.size() == 1) {
            identity = cloudIdentity(found.first());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        if (failure) {
            log_.write(LogSeverity::warning, LogSource::contacts,
                       QStringLiteral("Operation failed"),
                       {.error = failure,
                        .operation = QStringLiteral("caller_identity_resolver.resolve")});
            // A failed lookup keeps the name known before, but only for 15 s, so the next attempt
            // comes soon.
            identity = previous;
            lifetime = kFailureSeconds;
        }
        const auto registered = pending_.find(key);
        // After a directory change a newer lookup may be registered under the same key; only this
        // lookup's own entry is removed.
        if (registered != pending_.end() && registered.value().sameAs(done)) {
            pending_.erase(registered);
        }
        if (!disposed_ && generation == generation_) {
            cache_.put(key, Entry{.expires = clock_.now().addSecs(lifetime), .identity = identity});
            while (cache_.size() > kCacheLimit) {
                cache_.popFront();
            }
            notifyListeners();
        }
    }
    // Outside the guard, so waiters resume even when the resolver is gone.
    done.resolve({});
}

void CallerIdentityResolver::directoryChanged() {
    if (cloud_.identityRevision() == revision_) {
        return;
    }
    revision_ = cloud_.identityRevision();
    ++generation_;
    cache_.clear();
    pending_.clear();
    // Local contacts belong to the account, so they are dropped with it and stay empty until
    // `setLocalContacts` is called again.
    if (cloud_.accountKey() != accountKey_) {
        accountKey_ = cloud_.accountKey();
        local_.clear();
    }
    notifyListeners();
}

void CallerIdentityResolver::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    // Makes lookups in flight discard their answers.
    ++generation_;
    cloud_.removeListener(listener_);
    disposeNotifier();
}

}  // namespace nembra
