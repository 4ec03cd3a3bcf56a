/*
 * Declares the cloud-backed contacts gateway as a set of coroutines over a shared user client and
 * a clock, both held by reference. The public operations return domain values such as contacts,
 * counts and preferences, while the private helpers deal in raw documents and JSON queries. The
 * read helpers take the scope as an argument, so an operation can pass one scope through several
 * requests. Listings continue from a cursor that the caller hands back, because no position is
 * kept here between calls.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "lib/features/cloud/data/firebase_user_client.h"
#include "lib/features/contacts/domain/cloud_contacts_gateway.h"
#include "lib/features/contacts/domain/firestore_document.h"

namespace nembra {

// A forward declaration is enough while the class holds only a reference; code that calls the
// clock needs its full definition.
class Clock;

// The company's shared contact directory in the cloud document database, read and written
// through the shared cloud identity client. Every operation reads the signed-in scope once and
// runs all its requests under it. No cache and no state: the directory service keeps those.
class FirebaseContactsApi final : public CloudContactsGateway {
public:
    static inline const QString kInvalidResponse =
        QStringLiteral("Invalid cloud directory response.");
    static inline const QString kDirectoryIncomplete =
        QStringLiteral("Could not finish loading the directory. Please retry.");
    static inline const QString kPreferencesIncomplete =
        QStringLiteral("Could not finish loading contact preferences. Please retry.");
    static inline const QString kCountFailed = QStringLiteral("Could not count cloud contacts.");
    static inline const QString kInvalidPreference = QStringLiteral("Invalid contact preference.");

    static constexpr int kPageSize = 50;
    // Fits the gateway's rule that ten or more holders of a number give an empty result: a lookup
    // that fills this limit names nobody.
    static constexpr int kLookupLimit = 10;
    // A longer id list needs several queries; 65 ids would be split into 30, 30 and 5.
    static constexpr int kIdsPerQuery = 30;
    // With the page cap below, a listing can cover at most 200 times 100, or 20,000, documents.
    static constexpr int kListingPageSize = 200;
    // A listing that has not ended after this many pages is given up instead of growing on.
    static constexpr int kListingPageCap = 100;

    // Both references are stored, not owned, so the client and the clock must outlive this object
    // and its running tasks.
    FirebaseContactsApi(FirebaseUserClient& client, Clock& clock);

    // A constant answer that says nothing about a session: it is true even before setSession is
    // called.
    bool configured() const override { return true; }
    void setSession(std::optional<UserSession> session) override;
    void dispose() override;

    // The arguments are taken by value because a coroutine keeps its own copies across
    // suspensions, where a reference to a caller's temporary could dangle.
    [[nodiscard]] QCoro::Task<CloudContactPage> fetchPage(
        CloudContactQuery query, std::optional<CloudContactCursor> cursor) override;
    [[nodiscard]] QCoro::Task<QList<CloudContact>> lookupNumber(QString number) override;
    [[nodiscard]] QCoro::Task<CloudContactCounts> loadCounts() override;
    [[nodiscard]] QCoro::Task<CloudDirectoryMetadata> loadMetadata() override;
    [[nodiscard]] QCoro::Task<ContactPreferences> loadCompanyPreferences() override;
    [[nodiscard]] QCoro::Task<ContactPreferences> loadContactPreferences(QStringList ids) override;
    [[nodiscard]] QCoro::Task<> saveContactPreference(QString contactId,
                                                      ContactPreference value) override;
    [[nodiscard]] QCoro::Task<> saveCompanyPreference(QString userId,
                                                      ContactPreference value) override;
    [[nodiscard]] QCoro::Task<> saveGroupPreference(QString groupId,
                                                    GroupPreference value) override;

private:
    // Documents as read, before conversion to contacts, with the preferences that
    // CloudContact::fromMap takes as a separate argument.
    struct RawPage {
        QList<FirestoreDocument> documents;
        ContactPreferences overlays;
        bool hasMore = false;
        // Belongs to the documents read, not the contacts kept: fromMap may drop some, and a page
        // left without contacts must still be able to continue.
        std::optional<CloudContactCursor> cursor;
    };

    [[nodiscard]] QCoro::Task<QList<FirestoreDocument>> runQuery(FirebaseUserScopePtr scope,
                                                                 QString parent,
                                                                 QJsonObject structuredQuery);
    [[nodiscard]] QCoro::Task<QList<FirestoreDocument>> byIds(FirebaseUserScopePtr scope,
                                                              QString parent, QString collection,
                                                              QStringList ids);
    [[nodiscard]] QCoro::Task<QList<FirestoreDocument>> collection(FirebaseUserScopePtr scope,
                                                                   QString path);
    [[nodiscard]] QCoro::Task<qint64> count(FirebaseUserScopePtr scope,
                                            std::optional<QString> groupId);
    [[nodiscard]] QCoro::Task<RawPage> directoryPage(FirebaseUserScopePtr scope,
                                                     CloudContactQuery query,
                                                     std::optional<CloudContactCursor> cursor);
    [[nodiscard]] QCoro::Task<RawPage> flaggedPage(FirebaseUserScopePtr scope,
                                                   CloudContactQuery query,
                                                   std::optional<CloudContactCursor> cursor);
    // Unlike the read helpers, this one gets no scope from its caller.
    [[nodiscard]] QCoro::Task<> savePreference(QString collection, QString documentId,
                                               QVariantList fields);

    QString resourceName(const QString& path) const;
    QJsonObject overlayPosition(const FirebaseUserScopePtr& scope, const QString& id,
                                bool before) const;

    FirebaseUserClient& client_;
    Clock& clock_;
};

}  // namespace nembra
