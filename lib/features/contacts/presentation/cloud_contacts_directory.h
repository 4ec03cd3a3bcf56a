#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "lib/features/contacts/application/cloud_contacts_view_state.h"
#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/cloud_contact_query.h"
#include "lib/features/contacts/domain/cloud_directory_metadata.h"
#include "lib/features/contacts/domain/contact_preference.h"

namespace nembra {

// A failed save whose text is the directory service's own sentence for the user. Any other
// failure is shown with the view's own text.
class CloudDirectoryFailure : public std::runtime_error {
public:
    explicit CloudDirectoryFailure(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// One listing of the directory as the cloud contacts view holds it. It grows page by page and
// never fails: the view reads `error` and offers `retry`.
class CloudContactList {
public:
    using ListenerId = int;

    virtual ~CloudContactList() = default;

    virtual const CloudContactQuery& query() const = 0;
    virtual const QList<CloudContact>& contacts() const = 0;
    virtual bool loading() const = 0;
    virtual bool loaded() const = 0;
    virtual bool hasMore() const = 0;
    virtual std::optional<QString> error() const = 0;
    // Whether the list is on screen, and which of its contacts are.
    virtual bool visible() const = 0;
    virtual void setVisibility(bool visible, QSet<QString> contactIds) = 0;

    [[nodiscard]] virtual QCoro::Task<> ensureFresh() = 0;
    [[nodiscard]] virtual QCoro::Task<> loadMore() = 0;
    [[nodiscard]] virtual QCoro::Task<> retry() = 0;

    virtual ListenerId addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerId id) = 0;
};

// What the cloud contacts view reads and calls of the directory service: the metadata and
// counts with their errors, the listings it holds, the user's flags and their saves, and the
// state the view leaves behind when it closes.
class CloudContactsDirectory {
public:
    using ListenerId = int;

    virtual ~CloudContactsDirectory() = default;

    // The signed-in account and user; a change means another user's directory.
    virtual std::optional<QString> accountKey() const = 0;
    virtual std::optional<CloudDirectoryMetadata> metadata() const = 0;
    virtual std::optional<CloudContactCounts> counts() const = 0;
    // A metadata load runs.
    virtual bool loading() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual std::optional<QString> countsError() const = 0;
    virtual std::optional<QString> preferencesError() const = 0;

    // Never fail; failures become the error texts above.
    [[nodiscard]] virtual QCoro::Task<> loadMetadata() = 0;
    [[nodiscard]] virtual QCoro::Task<> loadCounts(bool force) = 0;
    // Revalidates what has aged: everything with `force`; every list after 60 s with
    // `resumed`; else unfiltered lists after 300 s and filtered ones after 60 s.
    [[nodiscard]] virtual QCoro::Task<> refreshVisible(
        QList<std::shared_ptr<CloudContactList>> lists, bool force, bool resumed) = 0;

    // The shared listing of a query; every acquired list is released once.
    virtual std::shared_ptr<CloudContactList> acquireList(const CloudContactQuery& query) = 0;
    virtual void releaseList(const std::shared_ptr<CloudContactList>& list) = 0;

    virtual GroupPreference groupPreference(const QString& groupId) const = 0;
    virtual ContactPreference preferenceFor(const CloudContact& contact) const = 0;
    // False when every known group of the contact is hidden by the user.
    virtual bool visibleInGroups(const CloudContact& contact) const = 0;
    virtual bool isSavingGroup(const QString& groupId) const = 0;
    virtual bool isSavingContact(const QString& contactId) const = 0;
    // Give false when the save did not run (the item saves already, or nobody is signed in);
    // throw on failure (CloudDirectoryFailure when the text is the service's own).
    [[nodiscard]] virtual QCoro::Task<bool> saveGroupPreference(QString groupId,
                                                                GroupPreference value) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> saveContactPreference(CloudContact contact,
                                                                  ContactPreference value) = 0;

    virtual CloudContactsViewState viewState() const = 0;
    virtual void setViewState(CloudContactsViewState state) = 0;

    // Told after every change of the values above.
    virtual ListenerId addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerId id) = 0;
};

}  // namespace nembra
