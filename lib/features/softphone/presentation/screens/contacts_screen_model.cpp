/*
 * Turns a shared contact source into the state of one screen. User input, source notifications and
 * finished saves change a few members and then call `rebuild`, which filters the source's
 * contacts, updates the card list and emits `changed`. Preference loads are started and not
 * awaited; the error text shown for them is read back from the source. Saves run as coroutines
 * that may outlast the object, so they check that it still exists before touching it.
 */
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"

#include <QPointer>
#include <cmath>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/softphone/domain/contact_query.h"

namespace nembra {
namespace {

// Ties a filter to the name used by `filterName` and `selectFilter` and to what its segment shows.
// The table's order is the order of the segments, and a filter without a row could not be selected
// by name.
struct FilterRow {
    ContactFilter filter;
    const char* name;
    const char* label;
    const char* icon;
};

constexpr FilterRow kFilters[] = {
    {ContactFilter::all, "all", "All", "person"},
    {ContactFilter::favorites, "favorites", "Favorites", "star"},
    {ContactFilter::hidden, "hidden", "Hidden", "visibility_off"},
};

// Hidden wins over favourite.
bool passes(const Contact& contact, ContactFilter filter) {
    // Of ten contacts, two hidden and three favourites with one of those hidden, `all` gives 8,
    // `favorites` 2 and `hidden` 2.
    switch (filter) {
        case ContactFilter::all:
            return !contact.isHidden();
        case ContactFilter::favorites:
            return contact.isFavorite() && !contact.isHidden();
        case ContactFilter::hidden:
            return contact.isHidden();
    }
    return false;
}

void ignoreFailure(QCoro::Task<> task, QObject* context) {
    QCoro::connect(std::move(task), context, [] {});
}

}  // namespace

// `initialCloudSearch_` is declared before `cloudSelected_`, so it is already filled when its
// trimmed text decides the starting view. A search of spaces alone starts in the company view.
ContactsScreenModel::ContactsScreenModel(ContactsScreenSource& source, TimerSource& timers,
                                         QString initialCloudSearch, AppLog* log, QObject* parent)
    : QObject(parent),
      source_(source),
      timers_(timers),
      log_(log),
      initialCloudSearch_(std::move(initialCloudSearch)),
      cloudSelected_(!initialCloudSearch_.trimmed().isEmpty()) {
    listener_ = source_.addChangeListener([this] { rebuild(); });
    startRefresh();
    rebuild();
}

ContactsScreenModel::~ContactsScreenModel() {
    cloudModel_.reset();
    // The listener holds a bare `this`; left registered, the next change in the source would call
    // `rebuild` on a destroyed object.
    source_.removeChangeListener(listener_);
}

void ContactsScreenModel::setCloudViewOpener(CloudViewOpener opener) {
    openCloud_ = std::move(opener);
    if (cloudSelected_) {
        openCloudView();
    }
}

// Does nothing while a model is open or no opener is set, so repeated calls don't replace an open
// model. A reopened view gets a new model with the same initial search.
void ContactsScreenModel::openCloudView() {
    if (!openCloud_ || cloudModel_ != nullptr) {
        return;
    }
    cloudModel_ = openCloud_(initialCloudSearch_);
    Q_EMIT cloudModelChanged();
}

void ContactsScreenModel::closeCloudView() {
    if (cloudModel_ == nullptr) {
        return;
    }
    // The view may still read the model while it unloads; it goes at the next turn of the loop.
    cloudModel_.release()->deleteLater();
    // `release` has already cleared the pointer, so whoever reads `cloudModel` on this signal gets
    // null although the old object still exists.
    Q_EMIT cloudModelChanged();
}

void ContactsScreenModel::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    rebuild();
}

QString ContactsScreenModel::filterName() const {
    for (const FilterRow& row : kFilters) {
        if (row.filter == filter_) {
            return QString::fromLatin1(row.name);
        }
    }
    return {};
}

QVariantList ContactsScreenModel::filterSegments() const {
    QVariantList segments;
    for (const FilterRow& row : kFilters) {
        segments.append(QVariantMap{{"value", QString::fromLatin1(row.name)},
                                    {"label", QString::fromLatin1(row.label)},
                                    {"icon", QString::fromLatin1(row.icon)},
                                    {"count", countFor(row.filter)}});
    }
    return segments;
}

QString ContactsScreenModel::companyPreferencesError() const {
    return source_.companyPreferencesError().value_or(QString());
}

bool ContactsScreenModel::refreshRunning() const {
    return refreshTimer_ != nullptr && refreshTimer_->isActive();
}

QVariantMap ContactsScreenModel::fixedTexts() {
    return {{"companyDirectory", QStringLiteral("Company Directory")},
            {"cloudContacts", QStringLiteral("Cloud Contacts")},
            {"syncing", QStringLiteral("Syncing cloud contacts")},
            {"refresh", QStringLiteral("Refresh contacts")},
            {"refreshTooltip", QStringLiteral("Refresh cloud contacts")},
            {"searchHint", QStringLiteral("Search by name or extension")},
            {"clearSearch", QStringLiteral("Clear contact search")},
            {"retry", QStringLiteral("Retry")},
            {"nothingHere", QStringLiteral("Nothing here")}};
}

int ContactsScreenModel::countFor(ContactFilter filter) const {
    const QList<Contact> contacts = source_.contacts();
    return int(std::count_if(contacts.begin(), contacts.end(),
                             [filter](const Contact& contact) { return passes(contact, filter); }));
}

int ContactsScreenModel::cardColumns(double width) {
    // A row of n cards has n - 1 gaps, so one spacing is added to the width before dividing by 480
    // + 12. A width of 972 gives 984 / 492 = 2 columns; 973 rounds up to 3, because two cards
    // would each exceed 480. The lower bound keeps one column for widths of -12 or less.
    return std::max(1, int(std::ceil((width + kCardSpacing) / (kCardMaxWidth + kCardSpacing))));
}

void ContactsScreenModel::shown() {
    refreshPreferences();
}

void ContactsScreenModel::selectFilter(const QString& name) {
    for (const FilterRow& row : kFilters) {
        if (name == QLatin1String(row.name) && row.filter != filter_) {
            filter_ = row.filter;
            rebuild();
        }
    }
}

void ContactsScreenModel::selectSource(bool cloud) {
    if (cloud != cloudSelected_) {
        cloudSelected_ = cloud;
        if (cloud) {
            openCloudView();
        } else {
            closeCloudView();
        }
        rebuild();
    }
    // Kept outside the branch above, so choosing the company view while it is already shown still
    // requests the preferences.
    if (!cloud) {
        refreshPreferences();
    }
}

void ContactsScreenModel::toggleFavorite(const QString& contactId) {
    savePreference(contactId, Toggle::favorite);
}

void ContactsScreenModel::toggleHidden(const QString& contactId) {
    savePreference(contactId, Toggle::hidden);
}

void ContactsScreenModel::call(const QString& contactId) {
    for (const Contact& contact : source_.contacts()) {
        if (contact.id() == contactId) {
            source_.startCall(contact.name(), contact.extension(), contact.initials());
            return;
        }
    }
}

void ContactsScreenModel::retryPreferences() {
    refreshPreferences(true);
}

void ContactsScreenModel::applicationStateChanged(bool resumed) {
    if (cloudModel_ != nullptr) {
        QMetaObject::invokeMethod(cloudModel_.get(), "applicationStateChanged",
                                  Q_ARG(bool, resumed));
    }
    if (resumed) {
        // The new timer counts a full interval from here, hence the immediate request after it.
        startRefresh();
        refreshPreferences();
    } else {
        refreshTimer_.reset();
    }
}

void ContactsScreenModel::rebuild() {
    cards_.update(visibleContacts(), saving_);
    Q_EMIT changed();
}

void ContactsScreenModel::refreshPreferences(bool force) {
    ignoreFailure(source_.loadCompanyPreferences(force), this);
}

void ContactsScreenModel::startRefresh() {
    refreshTimer_ = timers_.repeating(kRefreshInterval, [this] {
        // The timer keeps running under the cloud view, but its ticks do nothing there;
        // `selectSource` requests a load on the way back.
        if (!cloudSelected_) {
            refreshPreferences();
        }
    });
}

void ContactsScreenModel::savePreference(const QString& contactId, Toggle toggle) {
    // One mark per contact covers both toggles: while its favourite flag is being saved, a hide
    // request for the same contact is dropped too.
    if (saving_.contains(contactId)) {
        return;
    }
    // Marked before the task is created, since a QCoro task starts running at once and may reach
    // the removal of the mark before `runSave` returns.
    saving_.insert(contactId);
    preferenceError_.reset();
    rebuild();
    QCoro::connect(runSave(contactId, toggle), this, [] {});
}

QCoro::Task<void> ContactsScreenModel::runSave(QString contactId, Toggle toggle) {
    QPointer<ContactsScreenModel> self(this);
    // Copied while the object still exists; the handler below can run after its destruction, when
    // `log_` could no longer be read.
    AppLog* log = log_;
    std::optional<QString> failure;
    try {
        if (toggle == Toggle::favorite) {
            co_await source_.toggleContactFavorite(contactId);
        } else {
            co_await source_.toggleContactHidden(contactId);
        }
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const ContactPreferenceFailure*>(&error);
        failure = own != nullptr ? own->message() : kSaveFailed;
        if (log != nullptr) {
            log->error(LogSource::contacts, QStringLiteral("contacts_screen._savePreference"),
                       error);
        }
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        preferenceError_ = failure;
    }
    // Removed after a failure too, so the contact can be toggled again. An error left by another
    // contact's save stays when this one succeeds; starting a new save clears it.
    saving_.remove(contactId);
    rebuild();
}

QList<Contact> ContactsScreenModel::visibleContacts() const {
    const ContactQuery query(searchText_);
    QList<Contact> visible;
    for (const Contact& contact : source_.contacts()) {
        if (passes(contact, filter_) && query.matches(contact)) {
            visible.append(contact);
        }
    }
    return visible;
}

}  // namespace nembra
