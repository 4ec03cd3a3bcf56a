/*
 * Reads and writes the contact directory through the Firestore REST interface. Contacts and groups
 * live under the company document, while the user's flags live under the user document as overlays
 * whose ids carry a prefix for the kind of contact. Public calls take the current user scope first
 * and pass it to every request; most reads check it again before returning. fetchPage() gets raw
 * documents and overlays from directoryPage() or flaggedPage() and joins them into contacts. The
 * listing helpers fail rather than return a partial result, and the three saves share
 * savePreference().
 */
#include "lib/features/contacts/data/firebase_contacts_api.h"

#include <QSet>
#include <algorithm>

#include "lib/core/time/clock.h"
#include "lib/features/contacts/domain/contact_number.h"
#include "lib/features/contacts/domain/contact_search.h"
#include "lib/features/contacts/domain/firestore_query.h"
#include "lib/features/contacts/domain/firestore_value.h"

namespace nembra {

namespace {

const QString kContacts = QStringLiteral("contacts");
const QString kOverlays = QStringLiteral("contactOverlays");
const QString kGroupPreferences = QStringLiteral("contactGroupPreferences");
// Both kinds of overlay share one collection, so the prefix separates them. The id ranges in
// flaggedPage() and loadCompanyPreferences() rely on it.
const QString kCanonicalPrefix = QStringLiteral("canonical:");
const QString kCompanyUserPrefix = QStringLiteral("kazoo:user:");
// Stored in place of kUngroupedGroupId; loadMetadata() and saveGroupPreference() translate in
// opposite directions and must stay in step.
const QString kUngroupedDocument = QStringLiteral("virtual:ungrouped");
// Sorts after every id the application writes.
const QChar kRangeEnd(0xF8FF);

[[noreturn]] void fail(const QString& message) {
    throw CloudContactsException(message);
}

QString companyPath(const FirebaseUserScopePtr& scope) {
    return QStringLiteral("companies/") + scope->session().accountId();
}

// Only a real boolean counts. A missing field, the number 1 or the text "true" all give false.
bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

ContactPreference preferenceOf(const FirestoreDocument& overlay) {
    return {.favorite = isTrue(overlay.data.value(QStringLiteral("favorite"))),
            .hidden = isTrue(overlay.data.value(QStringLiteral("hidden")))};
}

// Used by both the directory page and the counts, so the two select from the same set of contacts.
QList<QJsonObject> activeFilters() {
    return {firestoreFilter(QStringLiteral("kind"), QStringLiteral("EQUAL"),
                            QStringLiteral("external")),
            firestoreFilter(QStringLiteral("status"), QStringLiteral("EQUAL"),
                            QStringLiteral("active"))};
}

// Longest first; equally long words keep their order.
QStringList longestFirst(QStringList words) {
    // Only the first word goes into the Firestore query, and a longer word usually matches fewer
    // contacts. Of "ann" and "kowalski", the query gets "kowalski".
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return words;
}

// Accepts both numeric types Firestore can deliver. A double loses its fraction, so 3.9 becomes 3;
// anything else, including a missing value, throws.
qint64 wholeNumber(const QVariant& value, const char* what) {
    if (value.typeId() == QMetaType::LongLong) {
        return value.toLongLong();
    }
    if (value.typeId() == QMetaType::Double) {
        return static_cast<qint64>(value.toDouble());
    }
    throw FirestoreTypeError(what);
}

ContactGroup groupOf(const FirestoreDocument& document) {
    const QVariant count = document.data.value(QStringLiteral("contactCount"));
    // A group without a count gets 0, but a count of the wrong type throws and so fails the whole
    // metadata load.
    return {
        .id = document.id(),
        .name = textField(document.data.value(QStringLiteral("name"))),
        .description = textField(document.data.value(QStringLiteral("description"))),
        .count = count.isValid() ? wholeNumber(count, "a group's contact count is no number") : 0};
}

// Converted to UTC before the Z is appended, because Z declares UTC. A local 14:05:09.120 at two
// hours ahead becomes 12:05:09.120Z.
QString updatedAtText(const QDateTime& now) {
    return now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

// Client and clock are held by reference and must outlive this object.
FirebaseContactsApi::FirebaseContactsApi(FirebaseUserClient& client, Clock& clock)
    : client_(client), clock_(clock) {}

void FirebaseContactsApi::setSession(std::optional<UserSession> session) {
    client_.setSession(std::move(session));
}

void FirebaseContactsApi::dispose() {
    client_.setSession(std::nullopt);
    client_.dispose();
}

// Requests take the short path, but references inside a query need the full resource name that
// includes the project.
QString FirebaseContactsApi::resourceName(const QString& path) const {
    return firestoreResourceName(client_.config().projectId, path);
}

// Gives a position for queries ordered by document name alone, hence the single value. As a start,
// before = true includes the named document and false skips it; as an end, false includes it.
QJsonObject FirebaseContactsApi::overlayPosition(const FirebaseUserScopePtr& scope,
                                                 const QString& id, bool before) const {
    const QString name =
        resourceName(scope->user() + QLatin1Char('/') + kOverlays + QLatin1Char('/') + id);
    return firestoreCursor(QJsonArray{referenceValue(name)}, before);
}

// --- Reading --------------------------------------------------------------------------------

QCoro::Task<QList<FirestoreDocument>> FirebaseContactsApi::runQuery(FirebaseUserScopePtr scope,
                                                                    QString parent,
                                                                    QJsonObject structuredQuery) {
    const QString path = parent + QStringLiteral(":runQuery");
    const FirestoreRequestOptions options{
        .method = "POST", .data = QJsonObject{{"structuredQuery", structuredQuery}}};
    const std::optional<QJsonValue> answer =
        co_await client_.firestoreRequest(scope, path, options);
    if (!answer || !answer->isArray()) {
        fail(kInvalidResponse);
    }
    QList<FirestoreDocument> documents;
    // Firestore also streams elements that carry no document, for example when nothing matched.
    // They are skipped, so an empty result is an empty list and not an error.
    for (const QJsonValue& element : answer->toArray()) {
        const QJsonValue document = element.toObject().value(QLatin1String("document"));
        if (document.isObject()) {
            documents.append(FirestoreDocument::fromJson(document));
        }
    }
    co_return documents;
}

QCoro::Task<QList<FirestoreDocument>> FirebaseContactsApi::byIds(FirebaseUserScopePtr scope,
                                                                 QString parent, QString collection,
                                                                 QStringList ids) {
    QList<FirestoreDocument> documents;
    // Chunks run one after another; kIdsPerQuery + 1 ids take two requests and an empty list takes
    // none. Ids without a document are absent from the result, and callers must not expect it in
    // the order they asked for.
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerQuery) {
        QStringList names;
        for (const QString& id : ids.mid(start, kIdsPerQuery)) {
            names.append(
                resourceName(parent + QLatin1Char('/') + collection + QLatin1Char('/') + id));
        }
        const QJsonObject chunkQuery = firestoreQuery(collection, {referenceFilter(names)});
        documents += co_await runQuery(scope, parent, chunkQuery);
    }
    co_return documents;
}

QCoro::Task<QList<FirestoreDocument>> FirebaseContactsApi::collection(FirebaseUserScopePtr scope,
                                                                      QString path) {
    QList<FirestoreDocument> documents;
    QSet<QString> seenTokens;
    std::optional<QString> token;
    for (int page = 0;; ++page) {
        // Checked before the request, so at most kListingPageCap pages are read. A longer listing
        // fails as a whole, because a cut one would look complete to the caller.
        if (page == kListingPageCap) {
            fail(kDirectoryIncomplete);
        }
        FirebaseQuery parameters{{QStringLiteral("pageSize"), QString::number(kListingPageSize)}};
        if (token) {
            parameters.append({QStringLiteral("pageToken"), *token});
        }
        const FirestoreRequestOptions options{.parameters = parameters};
        const std::optional<QJsonValue> answer =
            co_await client_.firestoreRequest(scope, path, options);
        if (!answer || !answer->isObject()) {
            fail(kInvalidResponse);
        }
        const QJsonObject listing = answer->toObject();
        for (const QJsonValue& document : listing.value(QLatin1String("documents")).toArray()) {
            documents.append(FirestoreDocument::fromJson(document));
        }
        const QString next = listing.value(QLatin1String("nextPageToken")).toString();
        if (next.isEmpty()) {
            co_return documents;
        }
        // A token seen before would lead round the same pages again, so the listing stops with an
        // error.
        if (seenTokens.contains(next)) {
            fail(kDirectoryIncomplete);
        }
        seenTokens.insert(next);
        token = next;
    }
}

// --- Pages ----------------------------------------------------------------------------------

QCoro::Task<CloudContactPage> FirebaseContactsApi::fetchPage(
    CloudContactQuery query, std::optional<CloudContactCursor> cursor) {
    const FirebaseUserScopePtr scope = client_.current();
    // No co_await inside a conditional expression: g++ 12 miscompiles it.
    RawPage raw;
    // Unfiltered pages are driven by the contacts, with overlays looked up afterwards. Filtered
    // ones are driven by the overlays, with contacts looked up afterwards, since the flags are not
    // stored on the contact.
    if (query.filter == CloudContactFilter::all) {
        raw = co_await directoryPage(scope, query, cursor);
    } else {
        raw = co_await flaggedPage(scope, query, cursor);
    }
    client_.check(scope);

    CloudContactPage page{.hasMore = raw.hasMore, .cursor = raw.cursor};
    const CloudContactMatcher matcher(query);
    for (const FirestoreDocument& document : raw.documents) {
        // A contact without an overlay gets a default preference here.
        const ContactPreference preference = raw.overlays.value(kCanonicalPrefix + document.id());
        const std::optional<CloudContact> contact =
            CloudContact::fromMap(document.id(), document.data, preference);
        // Documents that do not convert or match are dropped after the page was cut. A page can
        // therefore hold fewer than kPageSize contacts, or none, while hasMore is true; callers
        // must go by hasMore and the cursor, not by the number of contacts.
        if (contact && matcher.matches(*contact)) {
            page.contacts.append(*contact);
        }
    }
    co_return page;
}

QCoro::Task<FirebaseContactsApi::RawPage> FirebaseContactsApi::directoryPage(
    FirebaseUserScopePtr scope, CloudContactQuery query, std::optional<CloudContactCursor> cursor) {
    const QString company = companyPath(scope);
    const QStringList words = longestFirst(contactSearchWords(query.search));
    QList<QJsonObject> filters = activeFilters();
    // Firestore allows one ARRAY_CONTAINS per query, so a search word takes the place of the group
    // filter. The matcher in fetchPage() receives the full query, including the remaining words
    // and the group.
    if (!words.isEmpty()) {
        filters.append(firestoreFilter(QStringLiteral("searchTokens"),
                                       QStringLiteral("ARRAY_CONTAINS"), words.first()));
    } else if (query.groupId) {
        filters.append(firestoreFilter(QStringLiteral("directoryGroupIds"),
                                       QStringLiteral("ARRAY_CONTAINS"), *query.groupId));
    }
    // The document name breaks ties between equal sort names, which gives the cursor an exact
    // place. One document beyond the page is requested to learn whether more follow.
    FirestoreQueryOptions options{.orderBy = {firestoreOrder(QStringLiteral("normalizedSortName")),
                                              firestoreOrder(QStringLiteral("__name__"))},
                                  .limit = kPageSize + 1};
    if (cursor) {
        const QString name =
            resourceName(company + QLatin1Char('/') + kContacts + QLatin1Char('/') + cursor->id);
        // The values must follow the orderBy fields in number and order. False starts after the
        // cursor's contact, so it is not repeated on the next page.
        options.startAt =
            firestoreCursor(QJsonArray{firestoreValue(cursor->name), referenceValue(name)}, false);
    }
    const QJsonObject structured = firestoreQuery(kContacts, filters, options);
    QList<FirestoreDocument> documents = co_await runQuery(scope, company, structured);

    // With kPageSize + 1 documents, hasMore is true and the extra one is cut off. The cursor then
    // comes from the last kept document, so the extra one opens the next page.
    RawPage raw{.hasMore = documents.size() > kPageSize};
    raw.documents = documents.mid(0, kPageSize);
    if (!raw.documents.isEmpty()) {
        const FirestoreDocument& last = raw.documents.last();
        raw.cursor = CloudContactCursor{
            .name = textField(last.data.value(QStringLiteral("normalizedSortName"))),
            .id = last.id()};
    }
    // Built from the kept documents only, so no overlay is read for the extra one.
    QStringList overlayIds;
    for (const FirestoreDocument& document : raw.documents) {
        overlayIds.append(kCanonicalPrefix + document.id());
    }
    const QString user = scope->user();
    const QList<FirestoreDocument> overlays = co_await byIds(scope, user, kOverlays, overlayIds);
    for (const FirestoreDocument& overlay : overlays) {
        raw.overlays.insert(overlay.id(), preferenceOf(overlay));
    }
    co_return raw;
}

QCoro::Task<FirebaseContactsApi::RawPage> FirebaseContactsApi::flaggedPage(
    FirebaseUserScopePtr scope, CloudContactQuery query, std::optional<CloudContactCursor> cursor) {
    const QString field = query.filter == CloudContactFilter::favorites ? QStringLiteral("favorite")
                                                                        : QStringLiteral("hidden");
    // Without a cursor the range starts at the bare prefix, inclusive; with one it starts after
    // that overlay. Here the cursor id is the full overlay id with its prefix, while
    // directoryPage() uses the plain contact id, so a cursor must not be carried from one filter
    // to the other.
    const FirestoreQueryOptions options{
        .orderBy = {firestoreOrder(QStringLiteral("__name__"))},
        .startAt = overlayPosition(scope, cursor ? cursor->id : kCanonicalPrefix, !cursor),
        .endAt = overlayPosition(scope, kCanonicalPrefix + kRangeEnd, false),
        .limit = kPageSize + 1};
    const QJsonObject structured =
        firestoreQuery(kOverlays, {firestoreFilter(field, QStringLiteral("EQUAL"), true)}, options);
    const QString user = scope->user();
    const QList<FirestoreDocument> overlays = co_await runQuery(scope, user, structured);

    RawPage raw{.hasMore = overlays.size() > kPageSize};
    QStringList contactIds;
    for (const FirestoreDocument& overlay : overlays.mid(0, kPageSize)) {
        raw.overlays.insert(overlay.id(), preferenceOf(overlay));
        // The contact id is what follows the prefix: "canonical:42" leads to contact "42".
        if (overlay.id().startsWith(kCanonicalPrefix)) {
            contactIds.append(overlay.id().mid(kCanonicalPrefix.size()));
        }
    }
    const QString company = companyPath(scope);
    const QList<FirestoreDocument> contacts = co_await byIds(scope, company, kContacts, contactIds);
    // In overlay order; an overlay whose contact is gone gives nothing.
    for (const QString& id : contactIds) {
        // byIds() does not keep the requested order, so each contact is looked up by id to restore
        // it.
        const auto found = std::find_if(contacts.begin(), contacts.end(),
                                        [&](const FirestoreDocument& d) { return d.id() == id; });
        if (found != contacts.end()) {
            raw.documents.append(*found);
        }
    }
    // The next page starts after the last overlay read, whether its contact exists or not.
    if (!overlays.isEmpty()) {
        // The name plays no part, because this query is ordered by document name alone and reads
        // back only the id.
        raw.cursor =
            CloudContactCursor{.name = QString(), .id = overlays.mid(0, kPageSize).last().id()};
    }
    co_return raw;
}

// --- Lookups, counts and metadata ------------------------------------------------------------

QCoro::Task<QList<CloudContact>> FirebaseContactsApi::lookupNumber(QString number) {
    const FirebaseUserScopePtr scope = client_.current();
    // The number must already be in normalized form. Any other spelling gives an empty list
    // without a request, since it could not equal a stored key.
    if (normalizeContactNumber(number) != number) {
        co_return QList<CloudContact>();
    }
    // A leading plus selects the international keys; a number such as "204" is looked up among the
    // extensions.
    const QString key = number.startsWith(QLatin1Char('+'))
                            ? QStringLiteral("matchKeys.e164")
                            : QStringLiteral("matchKeys.extensions");
    const QJsonObject structured =
        firestoreQuery(kContacts,
                       {firestoreFilter(key, QStringLiteral("ARRAY_CONTAINS"), number),
                        firestoreFilter(QStringLiteral("status"), QStringLiteral("EQUAL"),
                                        QStringLiteral("active"))},
                       {.limit = kLookupLimit});
    const QString company = companyPath(scope);
    const QList<FirestoreDocument> documents = co_await runQuery(scope, company, structured);
    QList<CloudContact> contacts;
    // Reaching the limit means there may be matches that were not read, so the answer is no
    // contact at all and not an arbitrary few.
    if (documents.size() >= kLookupLimit) {
        co_return contacts;
    }
    for (const FirestoreDocument& document : documents) {
        if (std::optional<CloudContact> contact =
                CloudContact::fromMap(document.id(), document.data)) {
            contacts.append(std::move(*contact));
        }
    }
    co_return contacts;
}

QCoro::Task<CloudContactCounts> FirebaseContactsApi::loadCounts() {
    const FirebaseUserScopePtr scope = client_.current();
    // Both counts run at the same time.
    const std::optional<QString> everyGroup;
    const std::optional<QString> ungroupedOnly = kUngroupedGroupId;
    QCoro::Task<qint64> total = count(scope, everyGroup);
    QCoro::Task<qint64> ungrouped = count(scope, ungroupedOnly);
    // Both requests were started by the calls above, so awaiting them in turn costs about as long
    // as the slower one.
    const qint64 totalCount = co_await std::move(total);
    const qint64 ungroupedCount = co_await std::move(ungrouped);
    client_.check(scope);
    co_return CloudContactCounts{.total = totalCount, .ungrouped = ungroupedCount};
}

QCoro::Task<qint64> FirebaseContactsApi::count(FirebaseUserScopePtr scope,
                                               std::optional<QString> groupId) {
    QList<QJsonObject> filters = activeFilters();
    // Without a group id the count covers all active external contacts.
    if (groupId) {
        filters.append(firestoreFilter(QStringLiteral("directoryGroupIds"),
                                       QStringLiteral("ARRAY_CONTAINS"), *groupId));
    }
    // The alias "total" names the result field, so it must match the key read from aggregateFields
    // below.
    const QJsonObject aggregation{
        {"structuredQuery", firestoreQuery(kContacts, filters)},
        {"aggregations", QJsonArray{QJsonObject{{"alias", "total"}, {"count", QJsonObject()}}}}};
    const QString path = companyPath(scope) + QStringLiteral(":runAggregationQuery");
    const FirestoreRequestOptions options{
        .method = "POST", .data = QJsonObject{{"structuredAggregationQuery", aggregation}}};
    const std::optional<QJsonValue> answer =
        co_await client_.firestoreRequest(scope, path, options);
    // An empty answer is a failure and must not pass for a count of zero.
    if (!answer || !answer->isArray() || answer->toArray().isEmpty()) {
        fail(kCountFailed);
    }
    // A missing level yields an empty object or undefined value instead of stopping the chain;
    // wholeNumber() at the end accepts only a number.
    const QJsonValue total = answer->toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QLatin1String("result"))
                                 .toObject()
                                 .value(QLatin1String("aggregateFields"))
                                 .toObject()
                                 .value(QLatin1String("total"));
    co_return wholeNumber(decodeFirestoreValue(total), "a contact count is no number");
}

QCoro::Task<CloudDirectoryMetadata> FirebaseContactsApi::loadMetadata() {
    const FirebaseUserScopePtr scope = client_.current();
    const QString company = companyPath(scope);
    // Every argument named: g++ 12 destroys default-argument temporaries of a co_await twice.
    const FirestoreRequestOptions read;
    const std::optional<QJsonValue> companyDocument =
        co_await client_.firestoreRequest(scope, company, read);
    // An absent answer or missing field decodes to no version, which is treated like a wrong one.
    const QVariant version =
        decodeFirestoreFields(
            companyDocument.value_or(QJsonValue()).toObject().value(QLatin1String("fields")))
            .value(QStringLiteral("contactsQueryVersion"));
    const bool numeric =
        version.typeId() == QMetaType::LongLong || version.typeId() == QMetaType::Double;
    // The version may be stored as integer 1 or as 1.0, but not as text. Otherwise the directory
    // is reported as not ready and neither listing is requested.
    if (!numeric || version.toDouble() != 1) {
        co_return CloudDirectoryMetadata::notReady();
    }

    // Both listings run at the same time.
    const QString groupsPath = company + QStringLiteral("/contactGroups");
    const QString preferencesPath = scope->user() + QLatin1Char('/') + kGroupPreferences;
    QCoro::Task<QList<FirestoreDocument>> groupsRead = collection(scope, groupsPath);
    QCoro::Task<QList<FirestoreDocument>> preferencesRead = collection(scope, preferencesPath);
    const QList<FirestoreDocument> groupDocuments = co_await std::move(groupsRead);
    const QList<FirestoreDocument> preferenceDocuments = co_await std::move(preferencesRead);
    client_.check(scope);

    CloudDirectoryMetadata metadata{.ready = true};
    for (const FirestoreDocument& document : groupDocuments) {
        // Only "archived" removes a group; one with no status or an unknown status stays.
        if (document.data.value(QStringLiteral("status")) != QStringLiteral("archived")) {
            metadata.groups.append(groupOf(document));
        }
    }
    // Names are compared in lower case, so "alpha" comes before "Beta". Names that differ only in
    // case count as equal and may come in either order.
    std::sort(metadata.groups.begin(), metadata.groups.end(),
              [](const ContactGroup& a, const ContactGroup& b) {
                  return a.name.toLower() < b.name.toLower();
              });
    for (const FirestoreDocument& document : preferenceDocuments) {
        const QString key = document.id() == kUngroupedDocument ? kUngroupedGroupId : document.id();
        const QVariant collapsed = document.data.value(QStringLiteral("collapsed"));
        // The defaults differ: hidden needs an explicit true, while collapsed is true unless the
        // field is an explicit false. A preference document with neither field gives a visible,
        // collapsed group.
        metadata.preferences.insert(
            key, {.hidden = isTrue(document.data.value(QStringLiteral("hidden"))),
                  .collapsed = !(collapsed.typeId() == QMetaType::Bool && !collapsed.toBool())});
    }
    co_return metadata;
}

// --- Preferences ----------------------------------------------------------------------------

QCoro::Task<ContactPreferences> FirebaseContactsApi::loadCompanyPreferences() {
    const FirebaseUserScopePtr scope = client_.current();
    const QString user = scope->user();
    ContactPreferences preferences;
    QSet<QString> pageEnds;
    std::optional<QString> last;
    for (int page = 0;; ++page) {
        if (page == kListingPageCap) {
            fail(kPreferencesIncomplete);
        }
        // The first page starts at the bare prefix, later ones after the last overlay read. The
        // end position keeps contact overlays in the same collection out of the range.
        const QJsonObject structured = firestoreQuery(
            kOverlays, {},
            {.orderBy = {firestoreOrder(QStringLiteral("__name__"))},
             .startAt = overlayPosition(scope, last.value_or(kCompanyUserPrefix), !last),
             .endAt = overlayPosition(scope, kCompanyUserPrefix + kRangeEnd, false),
             .limit = kListingPageSize});
        const QList<FirestoreDocument> overlays = co_await runQuery(scope, user, structured);
        for (const FirestoreDocument& overlay : overlays) {
            const QString id = overlay.id();
            // The inclusive start can return a document named by the prefix alone, which has no
            // user id. From "kazoo:user:42" the key "42" is stored.
            if (id.startsWith(kCompanyUserPrefix) && id.size() > kCompanyUserPrefix.size()) {
                preferences.insert(id.mid(kCompanyUserPrefix.size()), preferenceOf(overlay));
            }
        }
        // A short page is the last one. If the total is an exact multiple of kListingPageSize, one
        // more request returns nothing and ends the loop.
        if (overlays.size() < kListingPageSize) {
            break;
        }
        const QString end = overlays.last().id();
        // An end id seen before means the position is not advancing, so the load fails before it
        // can circle up to the cap.
        if (pageEnds.contains(end)) {
            fail(kPreferencesIncomplete);
        }
        pageEnds.insert(end);
        last = end;
    }
    client_.check(scope);
    co_return preferences;
}

QCoro::Task<ContactPreferences> FirebaseContactsApi::loadContactPreferences(QStringList ids) {
    const FirebaseUserScopePtr scope = client_.current();
    QStringList wanted;
    for (const QString& id : ids) {
        // A slash would split the id into further path segments and name another document. Such
        // ids are left out of the result, as are empty ones; duplicates are asked for once.
        if (!id.isEmpty() && !id.contains(QLatin1Char('/')) && !wanted.contains(id)) {
            wanted.append(id);
        }
    }
    QStringList overlayIds;
    for (const QString& id : wanted) {
        overlayIds.append(kCanonicalPrefix + id);
    }
    const QString user = scope->user();
    const QList<FirestoreDocument> overlays = co_await byIds(scope, user, kOverlays, overlayIds);
    client_.check(scope);
    ContactPreferences preferences;
    // Each accepted id first gets default flags, and stored overlays then replace them. The caller
    // can thus tell a contact without flags, which has an entry, from an id that was skipped.
    for (const QString& id : wanted) {
        preferences.insert(id, {});
    }
    for (const FirestoreDocument& overlay : overlays) {
        preferences.insert(overlay.id().mid(kCanonicalPrefix.size()), preferenceOf(overlay));
    }
    co_return preferences;
}

QCoro::Task<> FirebaseContactsApi::saveContactPreference(QString contactId,
                                                         ContactPreference value) {
    // Both flags are sent even if one changed, because the write replaces the whole document. The
    // value must therefore be the complete preference.
    const QString documentId = kCanonicalPrefix + contactId;
    const QVariantList fields{QStringLiteral("favorite"), value.favorite, QStringLiteral("hidden"),
                              value.hidden};
    co_await savePreference(kOverlays, documentId, fields);
}

QCoro::Task<> FirebaseContactsApi::saveCompanyPreference(QString userId, ContactPreference value) {
    const QString documentId = kCompanyUserPrefix + userId;
    const QVariantList fields{QStringLiteral("favorite"), value.favorite, QStringLiteral("hidden"),
                              value.hidden};
    co_await savePreference(kOverlays, documentId, fields);
}

QCoro::Task<> FirebaseContactsApi::saveGroupPreference(QString groupId, GroupPreference value) {
    // Mirrors the translation in loadMetadata(), so a saved preference for the ungrouped list is
    // found again under the same group id.
    const QString documentId = groupId == kUngroupedGroupId ? kUngroupedDocument : groupId;
    const QVariantList fields{QStringLiteral("hidden"), value.hidden, QStringLiteral("collapsed"),
                              value.collapsed};
    co_await savePreference(kGroupPreferences, documentId, fields);
}

// `fields` alternates names and values. Without a field mask the stored document becomes
// exactly these fields.
QCoro::Task<> FirebaseContactsApi::savePreference(QString collection, QString documentId,
                                                  QVariantList fields) {
    const FirebaseUserScopePtr scope = client_.current();
    // Checked before anything is sent, because the id becomes the last segment of the path and a
    // slash would address a different document.
    if (documentId.isEmpty() || documentId.contains(QLatin1Char('/'))) {
        fail(kInvalidPreference);
    }
    QJsonObject encoded;
    // Steps in pairs; the i + 1 test keeps a trailing name without a value from reading past the
    // end.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        encoded.insert(fields.at(i).toString(), firestoreValue(fields.at(i + 1)));
    }
    // Added after the loop, so it would replace a passed field of the same name. The time comes
    // from the injected clock, not from the server.
    encoded.insert("updatedAt", QJsonObject{{"timestampValue", updatedAtText(clock_.now())}});
    const QString path =
        scope->user() + QLatin1Char('/') + collection + QLatin1Char('/') + documentId;
    // PATCH creates the document if it does not exist yet, so a first save needs no separate call.
    const FirestoreRequestOptions options{.method = "PATCH",
                                          .data = QJsonObject{{"fields", encoded}}};
    co_await client_.firestoreRequest(scope, path, options);
}

}  // namespace nembra
