#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/collections/ordered_map.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/features/contacts/application/cloud_contacts_view_state.h"
#include "lib/features/contacts/application/contact_cache_diagnostics.h"
#include "lib/features/contacts/domain/cloud_contacts_gateway.h"

namespace nembra {

class AppLog;
class Clock;
class CloudContactPager;

// The application-wide service over the company's cloud contact directory, for the signed-in
// user: metadata and counts, a cache of fetched pages and the registry of pagers, the user's
// private flags on cloud contacts, company-directory users and groups with their loads and
// saves. Loads of one kind run once and are shared; a session switch bumps a generation that
// drops every late result; version counters and save keys keep a load that started before a
// save from overwriting what the save stored. Notifies after every change a view shows.
class CloudContactsController : public ChangeNotifier {
public:
    static inline const QString kSignInRequired =
        QStringLiteral("Sign in to access cloud contacts.");
    static inline const QString kLoadFailed =
        QStringLiteral("Could not load cloud contacts. Please retry.");
    static inline const QString kCountsFailed = QStringLiteral("Could not refresh contact counts.");
    static inline const QString kSyncFailed =
        QStringLiteral("Could not sync contact preferences. Showing the last available settings.");
    static inline const QString kPreferencesNotLoaded = QStringLiteral(
        "Could not load your contact preferences. Please retry before changing them.");
    static inline const QString kCompanySaveFailed =
        QStringLiteral("Could not save your contact preference. Please retry.");
    static inline const QString kSaveFailed =
        QStringLiteral("Could not save your preference. Please retry.");
    static inline const QString kUnavailable = QStringLiteral("Cloud contacts are unavailable.");
    static inline const QString kDirectoryChanged =
        QStringLiteral("The directory has changed. Please retry.");

    static constexpr qint64 kFreshSeconds = 60;
    static constexpr qint64 kCountsFreshSeconds = 300;
    static constexpr qint64 kAllListsFreshSeconds = 300;
    static constexpr qsizetype kPageCacheLimit = 30;
    static constexpr qsizetype kPreferenceLimit = 1500;
    static constexpr qsizetype kIdlePagerLimit = 8;
    static constexpr qsizetype kIdlePagerContactLimit = 1500;

    CloudContactsController(std::unique_ptr<CloudContactsGateway> gateway, Clock& clock,
                            AppLog& log);
    ~CloudContactsController() override;

    // --- Session ---
    void setSession(std::optional<UserSession> session);
    void dispose();
    const std::optional<QString>& accountKey() const { return accountKey_; }
    int revision() const { return revision_; }
    int identityRevision() const { return identityRevision_; }
    bool configured() const { return gateway_->configured(); }

    // --- Shared loads; failures become the error texts ---
    [[nodiscard]] QCoro::Task<> loadMetadata(bool force = false);
    [[nodiscard]] QCoro::Task<> loadCounts(bool force = false);
    [[nodiscard]] QCoro::Task<> loadCompanyPreferences(bool force = false);
    const std::optional<CloudDirectoryMetadata>& metadata() const { return metadata_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<CloudContactCounts>& counts() const { return counts_; }
    const std::optional<QString>& countsError() const { return countsError_; }
    bool companyPreferencesLoading() const { return companyPreferencesLoading_; }
    const std::optional<QString>& companyPreferencesError() const {
        return companyPreferencesError_;
    }
    const std::optional<QString>& preferencesError() const { return preferencesError_; }

    // --- Preferences. A save gives false when it did not run: nobody is signed in, or the same
    // item is already saving. Failures of a current save throw CloudContactsException. ---
    ContactPreference companyPreference(const QString& userId) const;
    [[nodiscard]] QCoro::Task<bool> toggleCompanyPreference(QString userId,
                                                            ContactPreferenceField field);
    GroupPreference groupPreference(const QString& groupId) const;
    bool isSavingGroup(const QString& groupId) const;
    bool isSavingContact(const QString& contactId) const;
    bool isSavingCompanyUser(const QString& userId) const;
    [[nodiscard]] QCoro::Task<bool> saveGroupPreference(QString groupId, GroupPreference value);
    [[nodiscard]] QCoro::Task<bool> saveContactPreference(CloudContact contact,
                                                          ContactPreference value);
    ContactPreference preferenceFor(const CloudContact& contact) const;
    [[nodiscard]] QCoro::Task<> loadContactPreferences(QStringList ids);

    // --- Pages ---
    [[nodiscard]] QCoro::Task<CloudContactPage> fetchPage(CloudContactQuery query,
                                                          std::optional<CloudContactCursor> cursor,
                                                          bool force = false);
    bool pageIsFresh(const CloudContactQuery& query) const;
    std::optional<CloudContactPage> cachedPage(const CloudContactQuery& query) const;
    // The cached first page with the time it was stored.
    std::optional<std::pair<QDateTime, CloudContactPage>> cachedFirstPage(
        const CloudContactQuery& query) const;
    std::shared_ptr<CloudContactPager> acquirePager(const CloudContactQuery& query);
    void releasePager(const std::shared_ptr<CloudContactPager>& pager);
    // Marks everything stale and reloads metadata and counts.
    [[nodiscard]] QCoro::Task<> refresh();
    [[nodiscard]] QCoro::Task<> refreshVisible(QList<std::shared_ptr<CloudContactPager>> pagers,
                                               bool force, bool resumed);
    bool visibleInGroups(const CloudContact& contact) const;
    [[nodiscard]] QCoro::Task<QList<CloudContact>> lookupNumber(QString number);

    ContactCacheDiagnostics& diagnostics() { return diagnostics_; }
    CloudContactsViewState& viewState() { return viewState_; }
    QDateTime now() const;
    qsizetype registeredPagers() const { return pagers_.size(); }
    qsizetype rememberedPreferences() const { return preferences_.size(); }
    qsizetype cachedPages() const { return pages_.size(); }

private:
    friend class CloudContactPager;

    struct CachedPage {
        QDateTime storedAt;
        CloudContactQuery query;
        CloudContactPage page;
    };

    bool isCurrent(int generation) const { return !disposed_ && generation_ == generation; }
    bool isFresh(const std::optional<QDateTime>& at, qint64 seconds) const;
    void invalidate();
    void disposePagers();
    void rememberPreference(const QString& id, ContactPreference value);
    void trimPagers();
    // Ends a save: logs its failure; when still current, drops its key, notifies and throws the
    // failure's message (or `fallback`).
    void finishSave(const QString& key, int generation, std::exception_ptr failure,
                    const QString& operation, const QString& fallback);
    void patchAfterContactSave(const QString& contactId, ContactPreference value);
    void logWarning(const QString& operation, std::exception_ptr failure);
    void logError(const QString& operation, std::exception_ptr failure);
    QString pageKey(const CloudContactQuery& query,
                    const std::optional<CloudContactCursor>& cursor) const;

    using LoadRun = QCoro::Task<> (CloudContactsController::*)(AsyncDone, int);
    // Joins the running load of a kind; else, when allowed and due, starts one with `run`, and
    // when allowed but not due counts a hit.
    [[nodiscard]] QCoro::Task<> joinOrStart(std::optional<AsyncDone>& pending, bool allowed,
                                            bool due, int* hits, LoadRun run);
    [[nodiscard]] QCoro::Task<> runMetadataLoad(AsyncDone done, int generation);
    [[nodiscard]] QCoro::Task<> runCountsLoad(AsyncDone done, int generation);
    [[nodiscard]] QCoro::Task<> runCompanyPreferencesLoad(AsyncDone done, int generation);
    [[nodiscard]] QCoro::Task<> runPreferenceBatch(AsyncDone done, QStringList batch,
                                                   int generation);
    [[nodiscard]] QCoro::Task<> runPageFetch(AsyncOutcome<CloudContactPage> outcome, QString key,
                                             CloudContactQuery query,
                                             std::optional<CloudContactCursor> cursor);

    Clock& clock_;
    AppLog& log_;
    ContactCacheDiagnostics diagnostics_;
    CloudContactsViewState viewState_;
    OrderedMap<QString, std::shared_ptr<CloudContactPager>> pagers_;
    QHash<QString, int> pagerUsers_;
    std::optional<CloudContactCounts> counts_;
    std::optional<QString> countsError_;
    std::optional<QDateTime> countsAt_;
    std::optional<AsyncDone> countsPending_;
    QHash<QString, QDateTime> preferenceTimes_;
    QHash<QString, int> preferenceVersions_;
    QHash<QString, AsyncDone> pendingPreferences_;
    int preferenceVersion_ = 0;
    int filterVersion_ = 0;
    std::optional<QString> preferencesError_;
    std::unique_ptr<CloudContactsGateway> gateway_;
    std::optional<QString> accountKey_;
    int generation_ = 0;
    int revision_ = 0;
    int identityRevision_ = 0;
    int groupMutationRevision_ = 0;
    int companyMutationRevision_ = 0;
    bool disposed_ = false;
    bool loading_ = false;
    std::optional<QString> error_;
    std::optional<CloudDirectoryMetadata> metadata_;
    std::optional<QDateTime> loadedAt_;
    std::optional<AsyncDone> metadataPending_;
    std::optional<AsyncDone> companyPreferencesPending_;
    std::optional<QDateTime> companyPreferencesLoadedAt_;
    bool companyPreferencesLoading_ = false;
    std::optional<QString> companyPreferencesError_;
    ContactPreferences companyPreferences_;
    OrderedMap<QString, CachedPage> pages_;
    QHash<QString, AsyncOutcome<CloudContactPage>> pendingPages_;
    OrderedMap<QString, ContactPreference> preferences_;
    QHash<QString, GroupPreference> groupPreferences_;
    QSet<QString> mutations_;
    Lifetime lifetime_;
};

}  // namespace nembra
