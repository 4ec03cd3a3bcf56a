/*
 * Keeps cloud contact listings and preferences in memory and lets the test decide when loads and
 * saves end. The directory makes one listing per query key and hands the same object to the view
 * and to the test, which ends its load with finish(). Preference saves pass through runSave(),
 * which marks the key as saving, waits at `gate` and then succeeds or throws. Listings and
 * directory each have their own listeners, so a change in one does not notify those of the other.
 */
#pragma once

#include <QHash>
#include <QStringList>
#include <exception>
#include <map>

#include "lib/features/contacts/presentation/cloud_contacts_directory.h"
#include "support/call_gate.h"
#include "support/ui/fake_change_listeners.h"

namespace nembra::testing {

// One listing in memory. `ensureFresh` (of a listing not loaded yet) and `loadMore` only count
// and start loading; the test ends the load with `finish` (its contacts become the listing's).
class FakeCloudContactList final : public CloudContactList {
public:
    explicit FakeCloudContactList(CloudContactQuery value) : query_(std::move(value)) {}

    const CloudContactQuery& query() const override { return query_; }
    const QList<CloudContact>& contacts() const override { return items; }
    bool loading() const override { return isLoading; }
    bool loaded() const override { return isLoaded; }
    bool hasMore() const override { return more; }
    std::optional<QString> error() const override { return failure; }
    bool visible() const override { return shown; }
    // Records what the view reported; listeners are not told.
    void setVisibility(bool visible, QSet<QString> contactIds) override {
        shown = visible;
        shownIds = std::move(contactIds);
    }
    // Counts even when the listing is loaded, but then starts nothing. The task ends at once, so a
    // caller that awaits it goes on while `isLoading` is still true.
    QCoro::Task<> ensureFresh() override {
        ++freshRequests;
        if (!isLoaded) {
            start();
        }
        co_return;
    }
    // Starts a load whatever `more` says; the test reads `moreRequests` to see whether the view
    // asked when it should not have.
    QCoro::Task<> loadMore() override {
        ++moreRequests;
        start();
        co_return;
    }
    // Only counts: `failure` stays and no load starts until the test changes them.
    QCoro::Task<> retry() override {
        ++retries;
        co_return;
    }
    ListenerId addChangeListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { listeners.remove(id); }

    void start() {
        // A second request during a load is counted by its caller but does not notify again.
        if (!isLoading) {
            isLoading = true;
            listeners.notify();
        }
    }
    // The contacts replace the old ones and are not appended: after a first page of 50, a second
    // page of 50 is finished with the full 100. `failure` is left as it was.
    void finish(QList<CloudContact> contacts, bool hasMorePages = false) {
        items = std::move(contacts);
        more = hasMorePages;
        isLoading = false;
        isLoaded = true;
        // Told last, so listeners that read the listing see the new contacts and flags together.
        listeners.notify();
    }

    QList<CloudContact> items;
    bool isLoading = false;
    bool isLoaded = false;
    bool more = true;
    std::optional<QString> failure;
    bool shown = false;
    QSet<QString> shownIds;
    int freshRequests = 0;
    int moreRequests = 0;
    int retries = 0;
    FakeChangeListeners listeners;

private:
    CloudContactQuery query_;
};

// The directory service in memory. A query's listing stays the same object for the test's
// length, so a test can finish loads of listings the view has already released. Saves store the
// value unless `saveFailure` is set; while `gate.hold` is set they wait for its release.
class FakeCloudContactsDirectory final : public CloudContactsDirectory {
public:
    std::optional<QString> accountKey() const override { return account; }
    std::optional<CloudDirectoryMetadata> metadata() const override { return directoryMetadata; }
    std::optional<CloudContactCounts> counts() const override { return contactCounts; }
    bool loading() const override { return metadataLoading; }
    std::optional<QString> error() const override { return loadError; }
    std::optional<QString> countsError() const override { return countsFailure; }
    std::optional<QString> preferencesError() const override { return preferencesFailure; }

    QCoro::Task<> loadMetadata() override {
        calls << QStringLiteral("loadMetadata");
        co_return;
    }
    QCoro::Task<> loadCounts(bool force) override {
        calls << (force ? QStringLiteral("loadCounts(force)") : QStringLiteral("loadCounts"));
        co_return;
    }
    QCoro::Task<> refreshVisible(QList<std::shared_ptr<CloudContactList>> lists, bool force,
                                 bool resumed) override {
        QStringList keys;
        for (const auto& list : lists) {
            keys << list->query().key();
        }
        // Recorded before the wait, so a test can check the request while `refreshGate` still
        // holds it.
        refreshes.append({force, resumed, keys});
        co_await refreshGate.next();
    }

    std::shared_ptr<CloudContactList> acquireList(const CloudContactQuery& query) override {
        // Each acquire is recorded, also a repeated one for the same key, so held() can balance it
        // against releases.
        acquired << query.key();
        return list(query);
    }
    void releaseList(const std::shared_ptr<CloudContactList>& released) override {
        // The parameter hides the member of the same name, hence `this->`. The listing stays in
        // `lists`, and a later acquire gets the same object back.
        this->released << released->query().key();
    }
    // The listing of a query, made on first use.
    std::shared_ptr<FakeCloudContactList> list(const CloudContactQuery& query) {
        // The lookup adds a null entry for a new key, which the next lines fill through the
        // reference.
        auto& entry = lists[query.key()];
        if (!entry) {
            entry = std::make_shared<FakeCloudContactList>(query);
        }
        return entry;
    }
    std::shared_ptr<FakeCloudContactList> groupList(const QString& groupId) {
        return list({.groupId = groupId});
    }
    // The keys held now: acquired and not yet released, oldest first.
    QStringList held() const {
        QStringList keys = acquired;
        for (const QString& key : released) {
            // Takes out one occurrence per release: with A, B, A acquired and A released once, B
            // and A remain.
            keys.removeOne(key);
        }
        return keys;
    }

    GroupPreference groupPreference(const QString& groupId) const override {
        return groupPreferences.value(groupId);
    }
    ContactPreference preferenceFor(const CloudContact& contact) const override {
        // A saved preference wins over the one the contact came with.
        return contactPreferences.value(contact.id, contact.preference);
    }
    bool visibleInGroups(const CloudContact& contact) const override {
        return !hiddenEverywhere.contains(contact.id);
    }
    bool isSavingGroup(const QString& groupId) const override {
        return saving.contains(QStringLiteral("group:") + groupId);
    }
    bool isSavingContact(const QString& contactId) const override {
        return saving.contains(QStringLiteral("contact:") + contactId);
    }
    QCoro::Task<bool> saveGroupPreference(QString groupId, GroupPreference value) override {
        const QString key = QStringLiteral("group:") + groupId;
        // When the save fails, this throws to the caller: the value is not stored, and true is not
        // returned.
        co_await runSave(key);
        groupPreferences.insert(groupId, value);
        listeners.notify();
        co_return true;
    }
    QCoro::Task<bool> saveContactPreference(CloudContact contact,
                                            ContactPreference value) override {
        const QString key = QStringLiteral("contact:") + contact.id;
        co_await runSave(key);
        contactPreferences.insert(contact.id, value);
        // A successful save notifies three times: saving marked, saving cleared, and here with the
        // new value.
        listeners.notify();
        co_return true;
    }

    CloudContactsViewState viewState() const override { return state; }
    // Counts the writes and does not notify listeners.
    void setViewState(CloudContactsViewState value) override {
        state = std::move(value);
        ++stateWrites;
    }

    ListenerId addChangeListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { listeners.remove(id); }
    void notify() { listeners.notify(); }

    struct Refresh {
        bool force;
        bool resumed;
        QStringList keys;
    };

    std::optional<QString> account = QStringLiteral("acc1:usr1");
    std::optional<CloudDirectoryMetadata> directoryMetadata;
    std::optional<CloudContactCounts> contactCounts;
    bool metadataLoading = false;
    std::optional<QString> loadError;
    std::optional<QString> countsFailure;
    std::optional<QString> preferencesFailure;
    QHash<QString, GroupPreference> groupPreferences;
    QHash<QString, ContactPreference> contactPreferences;
    // Contacts whose every group the user has hidden.
    QSet<QString> hiddenEverywhere;
    // Holds "group:<id>" and "contact:<id>"; the prefixes keep a group and a contact with equal
    // ids apart. A test may also fill it directly to show a save in progress.
    QSet<QString> saving;
    // Stays set after a failure, so later saves fail too until the test clears it.
    std::exception_ptr saveFailure;
    CloudContactsViewState state;
    int stateWrites = 0;
    QStringList calls;
    QStringList acquired;
    QStringList released;
    QList<Refresh> refreshes;
    CallGate gate;
    CallGate refreshGate;
    std::map<QString, std::shared_ptr<FakeCloudContactList>> lists;
    FakeChangeListeners listeners;

private:
    // The key is taken by value because the coroutine needs it again after the wait.
    QCoro::Task<> runSave(QString key) {
        saving.insert(key);
        listeners.notify();
        co_await gate.next();
        // Cleared before the failure is thrown, so a failed save does not leave its key marked as
        // saving.
        saving.remove(key);
        listeners.notify();
        // Looked at after the wait, so a test can hold a save at the gate and then choose whether
        // it fails.
        if (saveFailure) {
            std::rethrow_exception(saveFailure);
        }
    }
};

}  // namespace nembra::testing
