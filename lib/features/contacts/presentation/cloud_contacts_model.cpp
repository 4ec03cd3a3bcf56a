/*
 * Turns the directory's metadata, listings and user flags into section rows, and turns the view's
 * scrolling, toggles and calls into requests to the directory. A change of search, filter, flags
 * or account first goes through reconcile, which acquires and drops listings in held_ until they
 * match what should be shown, and then through rebuild, which computes the rows from them. That
 * order matters because the rows look their listing up in held_. Work caused by layout reports is
 * queued to the event loop and checks the state again when it runs. Coroutines can outlive the
 * model, so they test a QPointer after waiting.
 */
#include "lib/features/contacts/presentation/cloud_contacts_model.h"

#include <QPointer>
#include <cmath>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/avatars/domain/avatar_reference.h"
#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {
namespace {

struct FilterRow {
    CloudContactFilter filter;
    const char* label;
};

constexpr FilterRow kFilters[] = {
    {CloudContactFilter::all, "All"},
    {CloudContactFilter::favorites, "Favorites"},
    {CloudContactFilter::hidden, "Hidden"},
};

const QString kListSection = QStringLiteral("list");
const QString kGroupSection = QStringLiteral("group:");
const QString kSeparator = QStringLiteral(" · ");

// Hidden wins over favorite: a contact with both flags is shown under the hidden filter and not
// under favorites.
bool passes(ContactPreference preference, CloudContactFilter filter) {
    switch (filter) {
        case CloudContactFilter::all:
            return !preference.hidden;
        case CloudContactFilter::favorites:
            return preference.favorite && !preference.hidden;
        case CloudContactFilter::hidden:
            return preference.hidden;
    }
    return false;
}

// How each number of the other-numbers menu is read aloud.
QStringList numberLabels(const QStringList& phones) {
    QStringList labels;
    for (const QString& phone : phones) {
        labels.append(QStringLiteral("Call ") + phone);
    }
    return labels;
}

// Lets a task run without waiting for it. The context guards just the empty callback; the
// coroutine itself goes on after the context is destroyed, which is why the tasks here check for
// that themselves.
void detach(QCoro::Task<> task, QObject* context) {
    QCoro::connect(std::move(task), context, [] {});
}

}  // namespace

CloudContactsModel::CloudContactsModel(Services services, QString initialSearch, QObject* parent)
    : QObject(parent),
      directory_(services.directory),
      timers_(services.timers),
      startCall_(std::move(services.startCall)),
      log_(services.log) {
    const CloudContactsViewState saved = directory_.viewState();
    const QString opening = normalizeContactSearch(initialSearch);
    // The saved filter and scroll offset belong to the saved search. They come back when the view
    // opens without a search or with an equal one: " ANN " restores a state saved for "ann", while
    // "bob" starts with the default filter and offset. Activated groups and the hidden-groups
    // panel are restored either way.
    const bool restore = opening.isEmpty() || normalizeContactSearch(saved.search) == opening;
    searchText_ = opening.isEmpty() ? saved.search : initialSearch;
    if (restore) {
        filter_ = saved.filter;
        initialScrollOffset_ = saved.scrollOffset;
    }
    lastScrollOffset_ = initialScrollOffset_;
    settledSearch_ = normalizeContactSearch(searchText_);
    showHiddenGroups_ = saved.showHiddenGroups;
    activated_ = saved.activatedGroups;
    // Recorded before the listener is added, since directoryChanged compares against it to notice
    // another account.
    accountKey_ = directory_.accountKey();
    listener_ = directory_.addChangeListener([this] { directoryChanged(); });
    // The first rows need the listings, so reconcile comes before rebuild. Loads it wants are
    // queued and start after construction.
    reconcile();
    startRevalidation();
    rebuild();
}

CloudContactsModel::~CloudContactsModel() {
    // The listener goes first, so that saving the state and releasing the lists below cannot call
    // back into a model being destroyed.
    directory_.removeChangeListener(listener_);
    debounce_.reset();
    revalidation_.reset();
    // After a switch of account the search and groups here belong to the previous user and must
    // not become the next user's saved state.
    if (directory_.accountKey() == accountKey_) {
        directory_.setViewState({.search = searchText_,
                                 .filter = filter_,
                                 .scrollOffset = lastScrollOffset_,
                                 .activatedGroups = activated_,
                                 .showHiddenGroups = showHiddenGroups_});
    }
    dropAll();
}

// --- What the view shows ----------------------------------------------------------------------

QString CloudContactsModel::filterName() const {
    return cloudContactFilterName(filter_);
}

QVariantList CloudContactsModel::filterSegments() {
    QVariantList segments;
    for (const FilterRow& row : kFilters) {
        segments.append(QVariantMap{{"value", cloudContactFilterName(row.filter)},
                                    {"label", QString::fromLatin1(row.label)}});
    }
    return segments;
}

// Uses the settled search, not the text being typed. "a" keeps the groups, "an" switches to the
// single list, and a filter other than "all" switches as well, whatever the search.
bool CloudContactsModel::grouped() const {
    return settledSearch_.size() < 2 && filter_ == CloudContactFilter::all;
}

bool CloudContactsModel::listing() const {
    const std::optional<CloudDirectoryMetadata> metadata = directory_.metadata();
    return metadata && metadata->ready;
}

QString CloudContactsModel::summaryText() const {
    const std::optional<CloudContactCounts> counts = directory_.counts();
    return counts ? QString::number(counts->total) + QStringLiteral(" total cloud contacts")
                  : QStringLiteral("Cloud Contacts");
}

QString CloudContactsModel::hiddenGroupsText() const {
    return QStringLiteral("Hidden groups (%1)").arg(hiddenGroups().size());
}

// Needs metadata but not its ready flag. Going through the metadata's groups gives the names in
// their order and leaves out flags of groups that are not in it.
QVariantList CloudContactsModel::hiddenGroups() const {
    QVariantList rows;
    const std::optional<CloudDirectoryMetadata> metadata = directory_.metadata();
    if (!metadata) {
        return rows;
    }
    for (const ContactGroup& group : metadata->groups) {
        if (directory_.groupPreference(group.id).hidden) {
            rows.append(QVariantMap{{"groupId", group.id},
                                    {"name", group.name},
                                    {"saving", directory_.isSavingGroup(group.id)}});
        }
    }
    return rows;
}

// Rows follow the order of the calls below, and an absent text gives no row. The failed save has
// no retry, because the model does not keep the operation that failed.
QVariantList CloudContactsModel::messages() const {
    QVariantList rows;
    auto add = [&rows](const char* key, const std::optional<QString>& text, bool retry) {
        if (text) {
            rows.append(
                QVariantMap{{"key", QString::fromLatin1(key)}, {"text", *text}, {"retry", retry}});
        }
    };
    add("cloud-contacts-error", directory_.error(), true);
    add("cloud-contacts-counts-error", directory_.countsError(), true);
    add("cloud-contacts-preferences-error", directory_.preferencesError(), true);
    add("cloud-contacts-mutation-error", mutationError_, false);
    // Missing metadata means that nothing has been loaded yet and gives no message; metadata that
    // is present but not ready does.
    const std::optional<CloudDirectoryMetadata> metadata = directory_.metadata();
    add("cloud-contacts-not-ready",
        metadata && !metadata->ready ? std::optional(kNotReady) : std::nullopt, true);
    return rows;
}

bool CloudContactsModel::canRefresh() const {
    return !directory_.loading();
}

// An unchanged offset emits nothing, so repeated reports of one position stay silent. The last
// value is what the destructor saves.
void CloudContactsModel::setScrollOffset(double offset) {
    if (offset != lastScrollOffset_) {
        lastScrollOffset_ = offset;
        Q_EMIT scrolled();
    }
}

QVariantMap CloudContactsModel::fixedTexts() {
    return {{"searchHint", QStringLiteral("Search cloud contacts")},
            {"clearSearch", QStringLiteral("Clear cloud search")},
            {"retry", QStringLiteral("Retry")},
            {"hiddenGroupsTitle", QStringLiteral("Hidden groups")},
            {"hiddenGroupsNote", QStringLiteral("Hidden only from your Contacts list. Other users "
                                                "can still see these groups.")},
            {"noHiddenGroups", QStringLiteral("No hidden groups.")},
            {"unhide", QStringLiteral("Unhide")},
            {"loadMore", QStringLiteral("Load more contacts")},
            {"loading", QStringLiteral("Loading contacts")}};
}

// A copy of the keys, so that callers can erase from held_ while they go through it.
QStringList CloudContactsModel::heldKeys() const {
    QStringList keys;
    for (const auto& [key, held] : held_) {
        keys.append(key);
    }
    return keys;
}

bool CloudContactsModel::revalidationRunning() const {
    return revalidation_ != nullptr && revalidation_->isActive();
}

// The last column has no spacing after it, so one spacing is added to the width before dividing.
// Rounding up keeps cards within the maximum: a width of exactly kCardMaxWidth gives one column,
// one pixel more gives two narrower ones. Very small widths still give one.
int CloudContactsModel::cardColumns(double width) {
    return std::max(1, int(std::ceil((width + kCardSpacing) / (kCardMaxWidth + kCardSpacing))));
}

// Finds which cards lie in the viewport from row arithmetic alone. With 20 cards in 3 columns,
// scrolled by 1.5 rows and with one row's height visible, first is 3 * floor(1.5) = 3 and last is
// 3 * ceil(2.5) - 1 = 8, which are the second and third rows.
CloudGridVisibility CloudContactsModel::gridVisibility(double offsetInGrid, double visibleExtent,
                                                       int columns, int cards) {
    CloudGridVisibility result;
    // Rounds up for a part-filled last row: 7 cards in 3 columns take (7 + 2) / 3 = 3 rows. The
    // inner maximum prevents a division by zero before the layout has columns.
    const int rows = (cards + std::max(columns, 1) - 1) / std::max(columns, 1);
    const double height = rows * kRowHeight - kCardSpacing;
    // An empty grid counts as visible whenever there is room for it; otherwise a listing without
    // cards would not appear and reportGrid would not start its first load.
    result.visible = visibleExtent > 0 && (cards == 0 || offsetInGrid < height);
    if (!result.visible || cards == 0) {
        return result;
    }
    const double from = std::max(0.0, offsetInGrid);
    result.first = std::min(cards, columns * int(std::floor(from / kRowHeight)));
    result.last = std::min(
        cards - 1, std::max(0, columns * int(std::ceil((from + visibleExtent) / kRowHeight)) - 1));
    // The range is inclusive, so a last index one below the first means no cards and lets the loop
    // in reportGrid end at once.
    if (result.first > result.last) {
        result.last = result.first - 1;
    }
    return result;
}

// --- Sections -------------------------------------------------------------------------------

bool CloudContactsModel::expanded(const QString& groupId) const {
    return !directory_.groupPreference(groupId).collapsed;
}

// Not ready gives no sections. Otherwise the groups the user has not hidden come in the metadata's
// order.
QList<CloudContactsModel::Section> CloudContactsModel::visibleSections() const {
    QList<Section> sections;
    const std::optional<CloudDirectoryMetadata> metadata = directory_.metadata();
    if (!metadata || !metadata->ready) {
        return sections;
    }
    for (const ContactGroup& group : metadata->groups) {
        if (!directory_.groupPreference(group.id).hidden) {
            sections.append({group.id, group.name, group.description, group.count});
        }
    }
    const std::optional<CloudContactCounts> counts = directory_.counts();
    // The ungrouped section has no entry in the metadata and is added last, without a check of the
    // hidden flag, as hideGroup refuses it. Its count shows 0 until the counts are loaded.
    sections.append({kUngroupedGroupId, kUngroupedName, QString(), counts ? counts->ungrouped : 0});
    return sections;
}

CloudContactQuery CloudContactsModel::groupQuery(const QString& groupId) const {
    return {.groupId = groupId};
}

// A search of one unit is left out of the query: with the favorites filter and "a" typed, the list
// holds the favorites without a text condition.
CloudContactQuery CloudContactsModel::listQuery() const {
    return {.search = settledSearch_.size() >= 2 ? settledSearch_ : QString(), .filter = filter_};
}

// The listings that should be held at this moment, by query key; reconcile compares held_ with
// them. An open group is included once it has been activated, so opening many groups does not
// acquire all their listings at once. Without ready metadata the result is empty, which makes
// reconcile drop everything.
std::map<QString, CloudContactQuery> CloudContactsModel::wantedQueries() const {
    std::map<QString, CloudContactQuery> wanted;
    if (!listing()) {
        return wanted;
    }
    if (!grouped()) {
        const CloudContactQuery query = listQuery();
        wanted.emplace(query.key(), query);
        return wanted;
    }
    for (const Section& section : visibleSections()) {
        if (activated_.contains(section.id) && expanded(section.id)) {
            const CloudContactQuery query = groupQuery(section.id);
            wanted.emplace(query.key(), query);
        }
    }
    return wanted;
}

// Goes from a row's section key to its query key: "group:" is cut off to get the group id, and
// other unknown keys give null. The pointer leads into held_ and must not be kept across a
// reconcile, which may erase the entry.
const CloudContactsModel::Held* CloudContactsModel::heldFor(const QString& sectionKey) const {
    QString key;
    if (sectionKey == kListSection) {
        key = listQuery().key();
    } else if (sectionKey.startsWith(kGroupSection)) {
        key = groupQuery(sectionKey.mid(kGroupSection.size())).key();
    } else {
        return nullptr;
    }
    const auto found = held_.find(key);
    return found == held_.end() ? nullptr : &found->second;
}

// Applies the user's flags on top of what the listing returned, so a loaded page can show fewer
// contacts than it holds, or none. Cards and the indices of reportGrid both rely on this order.
QList<CloudContact> CloudContactsModel::shownContacts(const CloudContactList& list) const {
    QList<CloudContact> shown;
    for (const CloudContact& contact : list.contacts()) {
        if (directory_.visibleInGroups(contact) &&
            passes(directory_.preferenceFor(contact), filter_)) {
            shown.append(contact);
        }
    }
    return shown;
}

// Looks through the held listings just as they are, without the flags. Once the last listing with
// the contact is dropped it is not found, and toggles and calls on its id do nothing.
std::optional<CloudContact> CloudContactsModel::findContact(const QString& contactId) const {
    for (const auto& [key, held] : held_) {
        for (const CloudContact& contact : held.list->contacts()) {
            if (contact.id == contactId) {
                return contact;
            }
        }
    }
    return std::nullopt;
}

QVariantMap CloudContactsModel::cardOf(const CloudContact& contact) const {
    const ContactPreference preference = directory_.preferenceFor(contact);
    const QString& name = contact.name;
    // The subtitle's tail: context and emails, while the number travels separately.
    QStringList rest;
    if (!contact.context().isEmpty()) {
        rest.append(contact.context());
    }
    rest.append(contact.emails);
    QStringList details{name};
    if (!contact.context().isEmpty()) {
        details.append(contact.context());
    }
    details.append(contact.phones);
    details.append(contact.emails);
    const bool callable = !contact.phones.isEmpty();
    const QString restText = rest.join(kSeparator);
    return {
        {"contactId", contact.id},
        {"name", name},
        {"initials", contactInitials(name)},
        {"avatarReference", contact.avatar ? avatarReferenceText(*contact.avatar) : QString()},
        {"number", contact.number()},
        {"subtitleRest", callable && !restText.isEmpty() ? kSeparator + restText : restText},
        {"details", details.join(QLatin1Char('\n'))},
        {"isFavorite", preference.favorite},
        {"isHidden", preference.hidden},
        {"saving", directory_.isSavingContact(contact.id)},
        {"favoriteTooltip",
         preference.favorite ? QStringLiteral("Remove ") + name + QStringLiteral(" from favorites")
                             : QStringLiteral("Favorite ") + name},
        {"hiddenTooltip",
         preference.hidden ? QStringLiteral("Unhide ") + name : QStringLiteral("Hide ") + name},
        {"canCall", callable},
        {"callTooltip",
         callable ? QStringLiteral("Call ") + name : QStringLiteral("No phone number")},
        {"numbers", contact.phones},
        {"numberLabels", numberLabels(contact.phones)},
        {"otherNumbersTooltip",
         contact.phones.size() > 1 ? QStringLiteral("Call another number for ") + name : QString()},
    };
}

QVariantMap CloudContactsModel::sectionRow(const QString& key,
                                           const std::optional<Section>& section) const {
    // Every row carries every key, so that the delegate's properties always have a value.
    QVariantMap row{{"sectionKey", key},        {"isGroup", section.has_value()},
                    {"groupId", QString()},     {"name", QString()},
                    {"description", QString()}, {"count", 0},
                    {"countLabel", QString()},  {"expanded", true},
                    {"saving", false},          {"canHide", false},
                    {"hideTooltip", QString()}, {"toggleTooltip", QString()},
                    {"hasList", false},         {"cards", QVariantList()},
                    {"listLoading", false},     {"listError", QString()},
                    {"emptyText", QString()},   {"showLoadMore", false},
                    {"canLoadMore", false}};
    if (section) {
        const bool saving = directory_.isSavingGroup(section->id);
        const bool open = expanded(section->id);
        // Inserting a map replaces the values of keys already present, so these override the
        // defaults above.
        row.insert(
            {{"groupId", section->id},
             {"name", section->name},
             {"description", section->description},
             {"count", section->count},
             {"countLabel", QString::number(section->count) + QStringLiteral(" total contacts")},
             {"expanded", open},
             {"saving", saving},
             {"canHide", section->id != kUngroupedGroupId},
             {"hideTooltip", QStringLiteral("Hide ") + section->name + QStringLiteral(" for me")},
             {"toggleTooltip",
              (open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + section->name}});
        // A closed group ends here with the defaults, hence without cards, even while its listing
        // is still held.
        if (!open) {
            return row;
        }
    }
    const Held* held = heldFor(key);
    // An open group whose activation is still waiting has no listing; hasList tells the delegate
    // this apart from a listing without cards.
    row.insert("hasList", held != nullptr);
    if (held == nullptr) {
        return row;
    }
    const CloudContactList& list = *held->list;
    QVariantList cards;
    for (const CloudContact& contact : shownContacts(list)) {
        cards.append(cardOf(contact));
    }
    // The empty text waits for a finished load, so it does not flash up during the first one or
    // stand beside a first load that failed.
    const bool settled = list.loaded() && !list.loading();
    QString empty;
    if (settled && cards.isEmpty()) {
        // The flags can remove a whole page while the server has more, so an empty grid is not yet
        // proof of no matches.
        empty = list.hasMore() ? QStringLiteral("No matches in this page. Load more to continue.")
                               : QStringLiteral("No contacts match this view.");
    }
    row.insert({{"cards", cards},
                {"listLoading", list.loading()},
                {"listError", list.error().value_or(QString())},
                {"emptyText", empty},
                {"showLoadMore", list.loaded() && list.hasMore() && !list.error()},
                {"canLoadMore", !list.loading()}});
    return row;
}

// Computes the rows afresh and leaves it to update to find what changed. The signal follows the
// new rows, so its receivers read the texts and the sections in step.
void CloudContactsModel::rebuild() {
    QList<QVariantMap> rows;
    if (listing()) {
        if (grouped()) {
            for (const Section& section : visibleSections()) {
                rows.append(sectionRow(kGroupSection + section.id, section));
            }
        } else {
            rows.append(sectionRow(kListSection, std::nullopt));
        }
    }
    sections_.update(std::move(rows));
    Q_EMIT changed();
}

// --- Listings -------------------------------------------------------------------------------

void CloudContactsModel::drop(const QString& key) {
    const auto found = held_.find(key);
    if (found == held_.end()) {
        return;
    }
    // The copy keeps the list alive after the erase. Erasing first means that a callback arriving
    // during the calls below no longer finds the entry.
    const Held held = found->second;
    held_.erase(found);
    // Removed before the visibility changes, so that this change does not come back as
    // listChanged.
    held.list->removeChangeListener(held.listener);
    held.list->setVisibility(false, {});
    directory_.releaseList(held.list);
}

void CloudContactsModel::dropAll() {
    for (const QString& key : heldKeys()) {
        drop(key);
    }
}

// Drops what is no longer wanted and acquires what is missing. Listings wanted before and after
// are untouched and keep their loaded pages. Each acquired list goes into held_ with its listener,
// and drop gives both back, which keeps acquire and release paired.
void CloudContactsModel::reconcile() {
    const std::map<QString, CloudContactQuery> wanted = wantedQueries();
    for (const QString& key : heldKeys()) {
        if (wanted.count(key) == 0) {
            drop(key);
        }
    }
    for (const auto& [key, query] : wanted) {
        if (held_.count(key) > 0) {
            continue;
        }
        std::shared_ptr<CloudContactList> list = directory_.acquireList(query);
        const CloudContactList::ListenerId listener =
            list->addChangeListener([this] { listChanged(); });
        held_.emplace(key, Held{list, listener});
        if (!grouped()) {
            // Group listings load as their groups open and show; the list loads at once.
            afterFrame([this, key = key, weak = std::weak_ptr(list)] {
                // By the time this runs the key may have been dropped, or dropped and acquired
                // again with another list. The load starts just if the entry still holds the same
                // object.
                const auto found = held_.find(key);
                const std::shared_ptr<CloudContactList> same = weak.lock();
                if (found != held_.end() && found->second.list == same) {
                    detach(same->ensureFresh(), this);
                }
            });
        }
    }
}

void CloudContactsModel::directoryChanged() {
    // Another user's directory: listings, activated groups, search and filter of the previous one
    // are cleared before anything is acquired again. The new key is stored first, so a change
    // reported while the lists are released does not start this branch a second time.
    if (directory_.accountKey() != accountKey_) {
        accountKey_ = directory_.accountKey();
        dropAll();
        activated_.clear();
        nearHeadings_.clear();
        searchText_.clear();
        settledSearch_.clear();
        debounce_.reset();
        filter_ = CloudContactFilter::all;
        // Queued, so the scroll comes after the rows for the new account have been put in place
        // below.
        afterFrame([this] { Q_EMIT scrollToTop(); });
    }
    reconcile();
    rebuild();
    requestNearActivations();
}

// A finished first page may free a place under the load limit, so groups that were turned away
// near the viewport are tried again here.
void CloudContactsModel::listChanged() {
    rebuild();
    requestNearActivations();
}

// Runs the work once control is back in the event loop. Qt discards queued calls of a destroyed
// object, so the work may use the model without a check of its own.
void CloudContactsModel::afterFrame(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// --- Opening groups -------------------------------------------------------------------------

int CloudContactsModel::firstPageLoads() const {
    // Counts first pages still on their way; loading a further page of a loaded listing takes no
    // place under the limit.
    return int(std::count_if(held_.begin(), held_.end(), [](const auto& entry) {
        return entry.second.list->loading() && !entry.second.list->loaded();
    }));
}

void CloudContactsModel::reportHeading(const QString& groupId, double top, double contentY,
                                       double viewportHeight) {
    // How far the heading lies above the top edge, negative when it is below. At contentY 1000
    // with a height of 600, a heading at 1500 has offset -500 and ahead 100 + kPreparedExtent, so
    // it is near if -500 is under kHeadingReach.
    const double offset = contentY - top;
    const double ahead = contentY + viewportHeight + kPreparedExtent - top;
    if (offset < kHeadingReach && ahead > 0) {
        nearHeadings_.insert(groupId);
        if (expanded(groupId) && grouped()) {
            requestActivation(groupId);
        }
    } else {
        nearHeadings_.remove(groupId);
    }
}

void CloudContactsModel::forgetHeading(const QString& groupId) {
    nearHeadings_.remove(groupId);
}

// Repeats the requests for headings reported earlier, since a change of data or of the filter
// brings no new scroll report. requestActivation merely queues, so the set is not changed during
// the loop.
void CloudContactsModel::requestNearActivations() {
    if (!grouped()) {
        return;
    }
    for (const QString& groupId : nearHeadings_) {
        if (expanded(groupId) && !activated_.contains(groupId)) {
            requestActivation(groupId);
        }
    }
}

// Scrolling reports a heading many times; the pending set keeps it to one queued activation per
// group.
void CloudContactsModel::requestActivation(const QString& groupId) {
    if (activationPending_.contains(groupId)) {
        return;
    }
    activationPending_.insert(groupId);
    afterFrame([this, groupId] { activateGroup(groupId); });
}

void CloudContactsModel::activateGroup(const QString& groupId) {
    // Cleared before the early returns, so that a group turned away now can be requested again.
    activationPending_.remove(groupId);
    // The group may have been closed between the request and this call.
    if (!expanded(groupId)) {
        return;
    }
    const bool fresh = !activated_.contains(groupId);
    // Too many first pages are loading. The group stays out of activated_, and listChanged asks
    // again when one of them ends.
    if (fresh && firstPageLoads() >= kFirstPageLoadLimit) {
        return;
    }
    // Only with the group in activated_ does wantedQueries include it, so reconcile can acquire
    // its listing for the load below.
    if (fresh) {
        activated_.insert(groupId);
        reconcile();
        rebuild();
    }
    const auto held = held_.find(groupQuery(groupId).key());
    // A listing with an error is left alone; it waits for the user's retry instead of failing
    // again on each scroll report.
    if (held != held_.end() && !held->second.list->loaded() && !held->second.list->error()) {
        detach(held->second.list->ensureFresh(), this);
    }
}

// Tells a listing which of its contacts are on screen. The range is worked out now from the
// reported geometry and handed over in a queued call, which looks the listing up again because it
// may be gone by then.
void CloudContactsModel::reportGrid(const QString& sectionKey, double gridTop, double contentY,
                                    double viewportHeight, int columns) {
    const Held* held = heldFor(sectionKey);
    if (held == nullptr) {
        return;
    }
    const QList<CloudContact> shown = shownContacts(*held->list);
    // The height between the grid's visible top and the viewport's bottom. At contentY 1000 with a
    // height of 600 and a grid from 1200 it is 1600 - 1200 = 400; a grid starting below the
    // viewport gives a negative value and is not visible.
    const double extent = contentY + viewportHeight - std::max(gridTop, contentY);
    const CloudGridVisibility at =
        gridVisibility(contentY - gridTop, extent, columns, int(shown.size()));
    QSet<QString> ids;
    for (int i = at.first; i <= at.last; ++i) {
        ids.insert(shown.at(i).id);
    }
    afterFrame([this, key = held->list->query().key(), weak = std::weak_ptr(held->list), at,
                ids = std::move(ids)] {
        const auto found = held_.find(key);
        const std::shared_ptr<CloudContactList> list = weak.lock();
        if (found == held_.end() || found->second.list != list) {
            return;
        }
        // Read before setVisibility overwrites the old value. Just the step from unseen to seen
        // asks for fresh data, so scrolling within a visible grid does not.
        const bool appeared = at.visible && !list->visible();
        list->setVisibility(at.visible, ids);
        if (appeared && !list->error()) {
            detach(list->ensureFresh(), this);
        }
    });
}

// --- Search, filter, panel ------------------------------------------------------------------

void CloudContactsModel::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    // The new timer takes the place of the running one, so the search settles once the text has
    // rested for kSearchDelay. Until then the listings stay as they are.
    debounce_ = timers_.singleShot(kSearchDelay, [this] { settleSearch(); });
    Q_EMIT changed();
}

// The one place where typed text becomes the search in use. It may move between groups and the
// single list, so listings, scroll position and rows all follow.
void CloudContactsModel::settleSearch() {
    debounce_.reset();
    settledSearch_ = normalizeContactSearch(searchText_);
    reconcile();
    Q_EMIT scrollToTop();
    rebuild();
    requestNearActivations();
}

// An unknown name or the filter already chosen changes nothing, and the scroll position stays.
void CloudContactsModel::selectFilter(const QString& name) {
    for (const FilterRow& row : kFilters) {
        if (name == cloudContactFilterName(row.filter) && row.filter != filter_) {
            filter_ = row.filter;
            reconcile();
            Q_EMIT scrollToTop();
            rebuild();
            requestNearActivations();
        }
    }
}

void CloudContactsModel::toggleHiddenGroups() {
    showHiddenGroups_ = !showHiddenGroups_;
    Q_EMIT changed();
}

// --- Loads and revalidation -----------------------------------------------------------------

void CloudContactsModel::shown() {
    detach(runOpeningLoad(), this);
}

QCoro::Task<> CloudContactsModel::runOpeningLoad() {
    QPointer<CloudContactsModel> self(this);
    // Taken before the first wait, because members must not be reached once the model may be gone.
    CloudContactsDirectory& directory = directory_;
    const std::optional<QString> account = accountKey_;
    co_await directory.loadMetadata();
    // The counts are skipped if the view was closed or the account changed while the metadata
    // loaded.
    if (self && directory.accountKey() == account) {
        co_await directory.loadCounts(false);
    }
}

// Counts can be reloaded alone; the other messages need the full forced refresh.
void CloudContactsModel::retryMessage(const QString& key) {
    if (key == QLatin1String("cloud-contacts-counts-error")) {
        detach(directory_.loadCounts(true), this);
    } else {
        revalidate(true, false);
    }
}

void CloudContactsModel::refreshContacts() {
    if (canRefresh()) {
        revalidate(true, false);
    }
}

// One refresh runs at a time. A request during it is dropped, not queued, even a forced one.
void CloudContactsModel::revalidate(bool force, bool resumed) {
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    detach(runRevalidation(force, resumed), this);
}

QCoro::Task<> CloudContactsModel::runRevalidation(bool force, bool resumed) {
    QPointer<CloudContactsModel> self(this);
    QList<std::shared_ptr<CloudContactList>> lists;
    for (const auto& [key, held] : held_) {
        // The single list is refreshed whether or not it is on screen; of the groups' listings
        // just the visible ones are.
        if (!grouped() || held.list->visible()) {
            lists.append(held.list);
        }
    }
    try {
        co_await directory_.refreshVisible(std::move(lists), force, resumed);
    } catch (...) {
        if (self && log_ != nullptr) {
            log_->write(LogSeverity::warning, LogSource::contacts,
                        QStringLiteral("Operation failed"),
                        {.error = std::current_exception(),
                         .operation = QStringLiteral("cloud_contacts_screen._refreshVisible")});
        }
    }
    // Reached after success and failure alike; without it the flag would stay set and block later
    // refreshes.
    if (self) {
        refreshing_ = false;
    }
}

// Assigning a new timer replaces a running one, so the interval starts again from now.
void CloudContactsModel::startRevalidation() {
    revalidation_ = timers_.repeating(kRevalidationInterval, [this] { revalidate(false, false); });
}

// No periodic refresh while the application is away. On return the timer starts afresh and one
// refresh runs at once under the rules for resuming.
void CloudContactsModel::applicationStateChanged(bool resumed) {
    if (resumed) {
        startRevalidation();
        revalidate(false, true);
    } else {
        revalidation_.reset();
    }
}

void CloudContactsModel::loadMore(const QString& sectionKey) {
    if (const Held* held = heldFor(sectionKey); held != nullptr && !held->list->loading()) {
        detach(held->list->loadMore(), this);
    }
}

void CloudContactsModel::retryList(const QString& sectionKey) {
    if (const Held* held = heldFor(sectionKey)) {
        detach(held->list->retry(), this);
    }
}

// --- Saves and calls ------------------------------------------------------------------------

void CloudContactsModel::toggleGroup(const QString& groupId) {
    if (directory_.isSavingGroup(groupId)) {
        return;
    }
    GroupPreference next = directory_.groupPreference(groupId);
    next.collapsed = !next.collapsed;
    saveGroup(groupId, next);
}

// The ungrouped section is not in the metadata's groups, so once hidden it could not be brought
// back from the hidden-groups panel.
void CloudContactsModel::hideGroup(const QString& groupId) {
    if (groupId == kUngroupedGroupId || directory_.isSavingGroup(groupId)) {
        return;
    }
    GroupPreference next = directory_.groupPreference(groupId);
    next.hidden = true;
    saveGroup(groupId, next);
}

void CloudContactsModel::unhideGroup(const QString& groupId) {
    if (directory_.isSavingGroup(groupId)) {
        return;
    }
    GroupPreference next = directory_.groupPreference(groupId);
    next.hidden = false;
    saveGroup(groupId, next);
}

void CloudContactsModel::saveGroup(const QString& groupId, GroupPreference value) {
    save([this, groupId, value] { return directory_.saveGroupPreference(groupId, value); });
}

void CloudContactsModel::toggleFavorite(const QString& contactId) {
    saveContact(contactId, true);
}

void CloudContactsModel::toggleHidden(const QString& contactId) {
    saveContact(contactId, false);
}

// Both flags are sent together, so the stored pair is read first and one of them flipped; the
// other keeps its value. The contact is captured by copy, as its listing may change or be dropped
// during the save.
void CloudContactsModel::saveContact(const QString& contactId, bool favorite) {
    const std::optional<CloudContact> contact = findContact(contactId);
    if (!contact || directory_.isSavingContact(contactId)) {
        return;
    }
    ContactPreference next = directory_.preferenceFor(*contact);
    if (favorite) {
        next.favorite = !next.favorite;
    } else {
        next.hidden = !next.hidden;
    }
    save([this, contact = *contact, next] {
        return directory_.saveContactPreference(contact, next);
    });
}

// The previous failure disappears as soon as a new save begins, not when it ends.
void CloudContactsModel::save(std::function<QCoro::Task<bool>()> work) {
    mutationError_.reset();
    rebuild();
    detach(runSave(std::move(work)), this);
}

// Taking the function by value keeps it and its captures in the coroutine until the save ends. A
// result of false, meaning that the save did not run, shows no message.
QCoro::Task<> CloudContactsModel::runSave(std::function<QCoro::Task<bool>()> work) {
    QPointer<CloudContactsModel> self(this);
    // Copied so that a failure is still logged after the view has closed.
    AppLog* log = log_;
    std::optional<QString> failure;
    try {
        co_await work();
    } catch (const std::exception& error) {
        // The directory's own sentence is shown as it is; other exceptions get the general text,
        // and their details go to the log.
        const auto* own = dynamic_cast<const CloudDirectoryFailure*>(&error);
        failure = own != nullptr ? own->message() : kSaveFailed;
        if (log != nullptr) {
            log->error(LogSource::contacts, QStringLiteral("cloud_contacts_screen._save"), error);
        }
    }
    if (self && failure) {
        mutationError_ = failure;
        rebuild();
    }
}

// Dials the contact's main number when none is given. A given number must be among the contact's
// present phones, so one from an outdated menu is ignored.
void CloudContactsModel::call(const QString& contactId, const QString& number) {
    const std::optional<CloudContact> contact = findContact(contactId);
    if (!contact || contact->phones.isEmpty() || !startCall_) {
        return;
    }
    const QString chosen = number.isEmpty() ? contact->number() : number;
    if (!contact->phones.contains(chosen)) {
        return;
    }
    startCall_(contact->name, chosen, contactInitials(contact->name));
}

}  // namespace nembra
