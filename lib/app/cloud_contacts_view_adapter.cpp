/*
 * Lets the cloud contacts view work against its own interfaces while the controller and its pagers
 * hold the data. Calls pass straight through; listings are wrapped on the way out and unwrapped on
 * the way back in. Save failures are the one result that changes type. The last function supplies
 * the factory that builds a view model over such a directory.
 */
#include "lib/app/cloud_contacts_view_adapter.h"

#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contact_pager.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"

namespace nembra {
namespace {

// A listing that shares ownership of one pager and keeps no state of its own, so two wrappers of
// the same pager show the same contacts, loading state and visibility.
class PagerList final : public CloudContactList {
public:
    explicit PagerList(std::shared_ptr<CloudContactPager> pager) : pager_(std::move(pager)) {}

    // The way back from a listing to its pager, used by ControllerDirectory when it refreshes or
    // releases lists.
    const std::shared_ptr<CloudContactPager>& pager() const { return pager_; }

    const CloudContactQuery& query() const override { return pager_->query(); }
    const QList<CloudContact>& contacts() const override { return pager_->contacts(); }
    bool loading() const override { return pager_->loading(); }
    bool loaded() const override { return pager_->loaded(); }
    bool hasMore() const override { return pager_->hasMore(); }
    std::optional<QString> error() const override { return pager_->error(); }
    bool visible() const override { return pager_->visible; }
    // Writes both values into the pager itself, so the controller finds them there when it is
    // given the pager in refreshVisible. The id set replaces the former one and is not merged with
    // it.
    void setVisibility(bool visible, QSet<QString> contactIds) override {
        pager_->visible = visible;
        pager_->visibleContactIds = std::move(contactIds);
    }
    QCoro::Task<> ensureFresh() override { return pager_->ensureFresh(); }
    QCoro::Task<> loadMore() override { return pager_->loadMore(); }
    QCoro::Task<> retry() override { return pager_->retry(); }
    // The id comes from the pager, so it has to be removed through a listing of that same pager,
    // not through the directory.
    ListenerId addChangeListener(std::function<void()> listener) override {
        return pager_->addListener(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { pager_->removeListener(id); }

private:
    std::shared_ptr<CloudContactPager> pager_;
};

// Runs a save and gives its failure the view's type, keeping the service's sentence.
QCoro::Task<bool> translated(QCoro::Task<bool> save) {
    try {
        // The await has to happen inside the try: a failure is thrown when the task is awaited, so
        // returning the task unawaited would let it pass this handler.
        co_return co_await std::move(save);
    } catch (const CloudContactsException& failure) {
        // Only the service's exception is converted; other exception types reach the caller
        // unchanged.
        throw CloudDirectoryFailure(failure.message());
    }
}

// Presents the controller as the view's directory. It holds nothing but a reference, so state set
// through one adapter is seen by another over the same controller.
class ControllerDirectory final : public CloudContactsDirectory {
public:
    explicit ControllerDirectory(CloudContactsController& controller) : controller_(controller) {}

    std::optional<QString> accountKey() const override { return controller_.accountKey(); }
    std::optional<CloudDirectoryMetadata> metadata() const override {
        return controller_.metadata();
    }
    std::optional<CloudContactCounts> counts() const override { return controller_.counts(); }
    bool loading() const override { return controller_.loading(); }
    std::optional<QString> error() const override { return controller_.error(); }
    std::optional<QString> countsError() const override { return controller_.countsError(); }
    std::optional<QString> preferencesError() const override {
        return controller_.preferencesError();
    }

    QCoro::Task<> loadMetadata() override { return controller_.loadMetadata(); }
    QCoro::Task<> loadCounts(bool force) override { return controller_.loadCounts(force); }
    QCoro::Task<> refreshVisible(QList<std::shared_ptr<CloudContactList>> lists, bool force,
                                 bool resumed) override {
        QList<std::shared_ptr<CloudContactPager>> pagers;
        for (const std::shared_ptr<CloudContactList>& list : lists) {
            // The cast is unchecked, so each list must be non-null and come from acquireList of
            // this adapter type. The order of the lists is kept.
            pagers.append(static_cast<const PagerList&>(*list).pager());
        }
        return controller_.refreshVisible(std::move(pagers), force, resumed);
    }

    std::shared_ptr<CloudContactList> acquireList(const CloudContactQuery& query) override {
        // Makes a new wrapper on each call. Listings are therefore matched by the pager inside
        // them, not by the wrapper's address.
        return std::make_shared<PagerList>(controller_.acquirePager(query));
    }
    void releaseList(const std::shared_ptr<CloudContactList>& list) override {
        // Gives back the pager, not the wrapper; a caller still holding the list keeps the pager
        // object alive through its shared pointer.
        controller_.releasePager(static_cast<const PagerList&>(*list).pager());
    }

    GroupPreference groupPreference(const QString& groupId) const override {
        return controller_.groupPreference(groupId);
    }
    ContactPreference preferenceFor(const CloudContact& contact) const override {
        return controller_.preferenceFor(contact);
    }
    bool visibleInGroups(const CloudContact& contact) const override {
        return controller_.visibleInGroups(contact);
    }
    bool isSavingGroup(const QString& groupId) const override {
        return controller_.isSavingGroup(groupId);
    }
    bool isSavingContact(const QString& contactId) const override {
        return controller_.isSavingContact(contactId);
    }
    QCoro::Task<bool> saveGroupPreference(QString groupId, GroupPreference value) override {
        // The task moves into the coroutine frame of translated, which keeps it alive until the
        // save has ended.
        return translated(controller_.saveGroupPreference(std::move(groupId), value));
    }
    QCoro::Task<bool> saveContactPreference(CloudContact contact,
                                            ContactPreference value) override {
        return translated(controller_.saveContactPreference(std::move(contact), value));
    }

    CloudContactsViewState viewState() const override { return controller_.viewState(); }
    void setViewState(CloudContactsViewState state) override {
        // Assigns through the reference the controller returns, so the view state lives in the
        // controller and is still there when a later view opens.
        controller_.viewState() = std::move(state);
    }

    // Reports the controller's changes; listeners on a single listing are registered with its
    // pager instead, and the two kinds of id must not be mixed.
    ListenerId addChangeListener(std::function<void()> listener) override {
        return controller_.addListener(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { controller_.removeListener(id); }

private:
    CloudContactsController& controller_;
};

}  // namespace

std::unique_ptr<CloudContactsDirectory> adaptCloudContactsDirectory(
    CloudContactsController& controller) {
    return std::make_unique<ControllerDirectory>(controller);
}

std::function<std::unique_ptr<QObject>(const QString& initialSearch)> cloudContactsViewOpener(
    CloudContactsDirectory& directory, TimerSource& timers, CloudContactsModel::StartCall startCall,
    AppLog& log) {
    // startCall is held by value and copied into each model, so the opener can be called
    // repeatedly. The directory, timers and log are captured by reference.
    return [&directory, &timers, startCall = std::move(startCall), &log](const QString& search) {
        return std::make_unique<CloudContactsModel>(
            CloudContactsModel::Services{
                .directory = directory, .timers = timers, .startCall = startCall, .log = &log},
            search);
    };
}

}  // namespace nembra
