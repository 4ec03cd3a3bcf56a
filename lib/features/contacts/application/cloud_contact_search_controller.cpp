/*
 * Answers a search text with the service's cached page if there is one, and fetches the page after
 * a pause when the cached one will not do. search() moves generation_ on, and load() compares its
 * own number after each wait, so a load overtaken by newer text drops its result. A listener on
 * the service repeats the search when the revision changes and empties it when the account
 * changes. Group visibility is applied on reading, not on storing.
 */
#include "lib/features/contacts/application/cloud_contact_search_controller.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {

namespace {

CloudContactQuery wholeDirectory(const QString& search) {
    return {.search = search, .filter = CloudContactFilter::all};
}

}  // namespace

CloudContactSearchController::CloudContactSearchController(CloudContactsController& directory,
                                                           TimerSource& timers, AppLog& log)
    : directory_(directory),
      timers_(timers),
      log_(log),
      accountKey_(directory.accountKey()),
      revision_(directory.revision()) {
    // Account and revision were recorded first, so the first notice is compared with the state the
    // search started from.
    listener_ = directory_.addListener([this] { directoryChanged(); });
}

CloudContactSearchController::~CloudContactSearchController() {
    dispose();
}

bool CloudContactSearchController::enabled() const {
    // The length is that of the normalized text: one character stays idle, two can search.
    return directory_.accountKey().has_value() && query_.size() >= kMinimumQuery;
}

bool CloudContactSearchController::directoryReady() const {
    return directory_.metadata() && directory_.metadata()->ready;
}

QList<CloudContact> CloudContactSearchController::visibleContacts() const {
    QList<CloudContact> visible;
    for (const CloudContact& contact : contacts_) {
        if (directory_.visibleInGroups(contact)) {
            visible.append(contact);
        }
    }
    return visible;
}

QList<CloudContact> CloudContactSearchController::contacts() const {
    return visibleContacts().mid(0, kShown);
}

// With six visible contacts in the page, four are shown and this is true even if the service has
// no further page.
bool CloudContactSearchController::hasMore() const {
    return hasMore_ || visibleContacts().size() > kShown;
}

void CloudContactSearchController::search(const QString& text, bool force) {
    if (disposed_) {
        return;
    }
    const QString query = normalizeContactSearch(text);
    if (!force && query == query_) {
        return;
    }
    query_ = query;
    // Moved on even when the cache answers or the text is too short, so that a load still running
    // cannot overwrite this result.
    const int generation = ++generation_;
    debounce_.reset();

    const CloudContactQuery page = wholeDirectory(query_);
    const std::optional<CloudContactPage> cached =
        enabled() ? directory_.cachedPage(page) : std::nullopt;
    contacts_ = cached ? cached->contacts : QList<CloudContact>();
    hasMore_ = cached && cached->hasMore;
    error_.reset();
    // Even with a fresh page a load is needed while the metadata is not ready.
    loading_ = enabled() && (force || !directory_.pageIsFresh(page) || !directoryReady());
    notifyListeners();
    if (!enabled()) {
        return;
    }
    if (loading_) {
        debounce_ = timers_.singleShot(
            kDebounce, [this, generation, force] { static_cast<void>(load(generation, force)); });
        return;
    }
    ++directory_.diagnostics().pageHits;
    static_cast<void>(directory_.loadMetadata(false));
}

QCoro::Task<> CloudContactSearchController::load(int generation, bool force) {
    const LifetimeGuard alive = lifetime_.guard();
    // alive is tested first because the coroutine can outlast the object, and its members may not
    // be read then.
    const auto current = [&] { return alive && !disposed_ && generation == generation_; };
    std::exception_ptr failure;
    try {
        if (!directoryReady()) {
            co_await directory_.loadMetadata(force);
        } else {
            static_cast<void>(directory_.loadMetadata(force));
        }
        if (!current()) {
            co_return;
        }
        // loadMetadata keeps its failure to itself, so readiness has to be tested again after the
        // wait.
        if (!directoryReady()) {
            throw CloudContactsException(kNotReady);
        }
        const CloudContactQuery query = wholeDirectory(query_);
        const std::optional<CloudContactCursor> first;
        const CloudContactPage page = co_await directory_.fetchPage(query, first, force);
        if (!current()) {
            co_return;
        }
        contacts_ = page.contacts;
        hasMore_ = page.hasMore;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        log_.write(LogSeverity::warning, LogSource::contacts, QStringLiteral("Operation failed"),
                   {.error = failure,
                    .operation = QStringLiteral("cloud_contact_search_controller._load")});
        // An overtaken load's failure is logged but must not show under newer text.
        if (current()) {
            error_ = kFailed;
        }
    }
    if (current()) {
        loading_ = false;
        notifyListeners();
    }
}

void CloudContactSearchController::directoryChanged() {
    if (directory_.accountKey() == accountKey_) {
        if (directory_.revision() != revision_) {
            revision_ = directory_.revision();
            search(query_, true);
        } else if (!disposed_) {
            notifyListeners();
        }
        return;
    }
    accountKey_ = directory_.accountKey();
    revision_ = directory_.revision();
    // Forced so that listeners are notified even if the text was already empty.
    search(QString(), true);
}

void CloudContactSearchController::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    ++generation_;
    debounce_.reset();
    directory_.removeListener(listener_);
    disposeNotifier();
}

}  // namespace nembra
