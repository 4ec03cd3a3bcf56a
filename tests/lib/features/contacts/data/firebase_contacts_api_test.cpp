/*
 * Runs FirebaseContactsApi against a test database and checks both the contacts it returns and the
 * requests it makes. Tests store documents under one company and one user, call the API, and
 * compare the results; request counts show paging, batching and calls that should send nothing. A
 * contact and the user's flags for it are separate documents: the flags live in overlays whose ids
 * carry a prefix, "canonical:" for directory contacts and "kazoo:user:" for company users. Much of
 * what is tested is how the two are joined.
 */
#include "lib/features/contacts/data/firebase_contacts_api.h"

#include <gtest/gtest.h>

#include "support/cloud_test_rig.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::cloudFailureOf;
using testing::CloudTestRig;
using testing::runTask;
using testing::TestCertificates;

// Contacts and groups are stored below the company, while overlays and group preferences belong to
// the single user.
const QString kCompany = QStringLiteral("companies/acc1");
const QString kUser = QStringLiteral("companies/acc1/users/usr1");

QStringList idsOf(const CloudContactPage& page) {
    QStringList ids;
    for (const CloudContact& contact : page.contacts) {
        ids << contact.id;
    }
    return ids;
}

class FirebaseContactsApiTest : public testing::CertificateSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates->ok());
        ASSERT_TRUE(rig.listening);
        // Version 1 is what makes the directory count as ready; the metadata test replaces it to
        // get the opposite.
        rig.database.put(kCompany, {{"contactsQueryVersion", 1}});
    }

    // An active external contact; ids sort in the same order as their names.
    void putContact(const QString& id, QVariantMap extra = {}) {
        QVariantMap fields{{"kind", "external"},
                           {"status", "active"},
                           {"displayName", "Contact " + id},
                           {"normalizedSortName", "contact " + id}};
        // Values in `extra` replace the defaults, so a test can turn a contact into an archived
        // one by passing just its status.
        fields.insert(extra);
        rig.database.put(kCompany + "/contacts/" + id, fields);
    }
    void putContacts(int count) {
        for (int i = 0; i < count; ++i) {
            putContact(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')));
        }
    }
    void putOverlay(const QString& id, bool favorite, bool hidden = false) {
        rig.database.put(kUser + "/contactOverlays/" + id,
                         {{"favorite", favorite}, {"hidden", hidden}});
    }

    CloudContactPage page(CloudContactQuery query,
                          std::optional<CloudContactCursor> cursor = std::nullopt) {
        return runTask(api.fetchPage(query, cursor));
    }

    // The API is built from the rig's client and clock, so the rig has to be declared first.
    CloudTestRig rig{*certificates};
    FirebaseContactsApi api{*rig.client, rig.time};
};

TEST_F(FirebaseContactsApiTest, PagesHoldFiftyAndTellWhetherMoreExist) {
    // The boundary is at 50: with 51 stored the page is full and more exist, with exactly 50 it is
    // full and nothing follows. A full last page still has a cursor; an empty one has none.
    const struct {
        int stored;
        int expected;
        bool hasMore;
        std::optional<QString> cursorId;
    } cases[] = {{51, 50, true, "c049"}, {50, 50, false, "c049"}, {0, 0, false, std::nullopt}};
    for (const auto& c : cases) {
        // A rig per case keeps the stored contacts and request counts of one case out of the next.
        CloudTestRig local(*certificates);
        FirebaseContactsApi client(*local.client, local.time);
        for (int i = 0; i < c.stored; ++i) {
            const QString id = QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
            local.database.put(
                kCompany + "/contacts/" + id,
                {{"kind", "external"}, {"status", "active"}, {"normalizedSortName", id}});
        }
        const CloudContactPage result = runTask(client.fetchPage({}, std::nullopt));
        EXPECT_EQ(result.contacts.size(), c.expected) << c.stored;
        EXPECT_EQ(result.hasMore, c.hasMore) << c.stored;
        EXPECT_EQ(result.cursor ? std::optional(result.cursor->id) : std::nullopt, c.cursorId);
        if (c.stored == 51) {
            // The query and two overlay reads of 30 and 20 ids.
            EXPECT_EQ(local.database.requests("runQuery"), 3);
            // The cursor carries the normalised sort name, which is the plain id for these
            // contacts.
            EXPECT_EQ(result.cursor->name, "c049");
        }
    }
}

TEST_F(FirebaseContactsApiTest, NextPageStartsAfterTheCursorAndCarriesFlags) {
    putContacts(53);
    // The overlay's id is the contact's id behind "canonical:".
    putOverlay("canonical:c051", true);
    const CloudContactPage first = page({});
    const CloudContactPage second = page({}, first.cursor);
    // The first page ended at c049, so the cursor itself is not repeated.
    EXPECT_EQ(idsOf(second), (QStringList{"c050", "c051", "c052"}));
    EXPECT_FALSE(second.hasMore);
    EXPECT_TRUE(second.contacts.at(1).preference.favorite);
    EXPECT_FALSE(second.contacts.at(0).preference.favorite);
}

TEST_F(FirebaseContactsApiTest, SearchFiltersOnTheLongestWordAndChecksTheRestHere) {
    putContact("a", {{"searchTokens", QVariantList{"smith", "ann"}},
                     {"directoryGroupIds", QVariantList{"g1"}}});
    putContact(
        "b", {{"searchTokens", QVariantList{"smith"}}, {"directoryGroupIds", QVariantList{"g1"}}});
    putContact("c", {{"searchTokens", QVariantList{"smith", "ann"}}});
    // All three contacts have "smith", but b lacks "ann" and is dropped after the query. The order
    // of the typed words and their case make no difference.
    EXPECT_EQ(idsOf(page({.search = "Ann Smith"})), (QStringList{"a", "c"}));
    const QJsonArray filters = rig.database.queries.first()
                                   .value("where")
                                   .toObject()
                                   .value("compositeFilter")
                                   .toObject()
                                   .value("filters")
                                   .toArray();
    // The third filter carries the longer word. Just that word is sent; "ann" does not appear as a
    // filter of its own.
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters.at(2)
                  .toObject()
                  .value("fieldFilter")
                  .toObject()
                  .value("value")
                  .toObject()
                  .value("stringValue"),
              "smith");
    // Group and words must both match: b is in g1 without "ann", and c has both words but no
    // group.
    EXPECT_EQ(idsOf(page({.groupId = "g1", .search = "ann smith"})), QStringList{"a"});
    EXPECT_EQ(idsOf(page({.groupId = "g1"})), (QStringList{"a", "b"}));
}

TEST_F(FirebaseContactsApiTest, FavouritesFollowTheOverlaysAndSkipDeletedContacts) {
    putContacts(3);
    putOverlay("canonical:c000", true);
    putOverlay("canonical:c001", true);
    putOverlay("canonical:c002", false, true);
    // This overlay has no contact document behind it, as after a contact was deleted.
    putOverlay("canonical:gone", true);
    putOverlay("kazoo:user:u1", true);
    const CloudContactPage favourites = page({.filter = CloudContactFilter::favorites});
    EXPECT_EQ(idsOf(favourites), (QStringList{"c000", "c001"}));
    // The cursor names the last overlay read, not the last contact returned. Were it taken from
    // c001, the next page would read the overlay of the deleted contact again.
    EXPECT_EQ(favourites.cursor, (CloudContactCursor{.name = "", .id = "canonical:gone"}));
    EXPECT_TRUE(favourites.contacts.at(0).preference.favorite);
    const CloudContactPage hidden = page({.filter = CloudContactFilter::hidden});
    EXPECT_EQ(idsOf(hidden), QStringList{"c002"});
    // Going on from that cursor finds nothing, so the overlay of the company user is not taken for
    // a contact.
    EXPECT_TRUE(
        page({.filter = CloudContactFilter::favorites}, favourites.cursor).contacts.isEmpty());
}

TEST_F(FirebaseContactsApiTest, LookupGivesNothingForTenMatchesOrAnUncanonicalNumber) {
    // All ten share extension 101, and nine share the first number. Nine matches are returned as
    // they are; ten give an empty list instead of a cut-off one.
    for (int i = 0; i < 10; ++i) {
        putContact(QStringLiteral("n%1").arg(i),
                   {{"matchKeys",
                     QVariantMap{{"e164", QVariantList{i < 9 ? "+15551230000" : "+15559990000"}},
                                 {"extensions", QVariantList{"101"}}}}});
    }
    EXPECT_EQ(runTask(api.lookupNumber("+15551230000")).size(), 9);
    EXPECT_TRUE(runTask(api.lookupNumber("101")).isEmpty());
    rig.database.clearCounts();
    // Spaces make the number uncanonical, and it is turned away before a query is sent.
    EXPECT_TRUE(runTask(api.lookupNumber("+1 555 123 0000")).isEmpty());
    EXPECT_EQ(rig.database.requests("runQuery"), 0);
}

TEST_F(FirebaseContactsApiTest, CountsAndMetadata) {
    // Being ungrouped is an explicit marker in the group list. Contact b has no list at all, so it
    // counts towards the total but not as ungrouped.
    putContact("a", {{"directoryGroupIds", QVariantList{"__ungrouped__"}}});
    putContact("b");
    putContact("x", {{"status", "archived"}});
    // The fraction is cut off, so 2.7 is read as 2.
    rig.database.put(kCompany + "/contactGroups/g1", {{"name", "beta"}, {"contactCount", 2.7}});
    rig.database.put(kCompany + "/contactGroups/g2", {{"name", " Alpha "}, {"description", "d"}});
    rig.database.put(kCompany + "/contactGroups/g3", {{"name", "old"}, {"status", "archived"}});
    // The stored id for the ungrouped contacts differs from kUngroupedGroupId, and loading has to
    // map one to the other.
    rig.database.put(kUser + "/contactGroupPreferences/virtual:ungrouped", {{"hidden", true}});
    rig.database.put(kUser + "/contactGroupPreferences/g1", {{"collapsed", false}});

    EXPECT_EQ(runTask(api.loadCounts()), (CloudContactCounts{.total = 2, .ungrouped = 1}));
    const CloudDirectoryMetadata metadata = runTask(api.loadMetadata());
    EXPECT_TRUE(metadata.ready);
    ASSERT_EQ(metadata.groups.size(), 2);
    // Names are trimmed before sorting, so " Alpha " comes first as "Alpha" although its id is g2.
    // The archived g3 is left out.
    EXPECT_EQ(metadata.groups.at(0),
              (ContactGroup{.id = "g2", .name = "Alpha", .description = "d"}));
    EXPECT_EQ(metadata.groups.at(1).count, 2);
    // The document says nothing about `collapsed`, and a missing value is read as true. A missing
    // `hidden`, as for g1, is read as false.
    EXPECT_EQ(metadata.preferences.value(kUngroupedGroupId),
              (GroupPreference{.hidden = true, .collapsed = true}));
    EXPECT_EQ(metadata.preferences.value("g1"),
              (GroupPreference{.hidden = false, .collapsed = false}));

    // The invalid QVariant stands for a company document without the version field. Another
    // version and a missing one are treated alike: not ready, and no groups or preferences are
    // listed.
    for (const QVariant& version : {QVariant(2), QVariant()}) {
        rig.database.put(kCompany, version.isValid()
                                       ? QVariantMap{{"contactsQueryVersion", version}}
                                       : QVariantMap{});
        rig.database.clearCounts();
        const CloudDirectoryMetadata notReady = runTask(api.loadMetadata());
        EXPECT_FALSE(notReady.ready);
        EXPECT_TRUE(notReady.groups.isEmpty());
        EXPECT_EQ(rig.database.requests("list"), 0);
    }
}

TEST_F(FirebaseContactsApiTest, ListingsEndAtAnEmptyTokenAndFailOnARepeatOrTheCap) {
    // 201 groups are one more than two hundred, enough to need a second page.
    for (int i = 0; i < 201; ++i) {
        rig.database.put(
            kCompany + QStringLiteral("/contactGroups/g%1").arg(i, 3, 10, QLatin1Char('0')),
            {{"name", "g"}});
    }
    EXPECT_EQ(runTask(api.loadMetadata()).groups.size(), 201);
    EXPECT_EQ(rig.database.requests("list"), 3);  // two pages of groups, one of preferences

    // A token that comes back unchanged would make the listing loop forever, so it ends in a
    // failure and not in a partial list of groups.
    rig.database.stuckPageToken.insert(kCompany + "/contactGroups", "same");
    EXPECT_EQ(cloudFailureOf(api.loadMetadata()), FirebaseContactsApi::kDirectoryIncomplete);
    // Cleared so that the next failure can come from the endless preferences listing alone.
    rig.database.stuckPageToken.clear();
    rig.database.endlessListing.insert(kUser + "/contactGroupPreferences");
    rig.database.clearCounts();
    EXPECT_EQ(cloudFailureOf(api.loadMetadata()), FirebaseContactsApi::kDirectoryIncomplete);
    // The cap bounds the endless listing; the small allowance covers the group pages read in the
    // same load.
    EXPECT_LE(rig.database.requests("list"), FirebaseContactsApi::kListingPageCap + 3);
}

TEST_F(FirebaseContactsApiTest, PreferencesReadAndWrite) {
    for (int i = 0; i < 201; ++i) {
        putOverlay(QStringLiteral("kazoo:user:u%1").arg(i, 3, 10, QLatin1Char('0')), i == 0);
    }
    // A prefix with no user id behind it names nobody. Neither this overlay nor the canonical one
    // may appear among the 201 company preferences.
    putOverlay("kazoo:user:", true);
    putOverlay("canonical:c1", true);
    const ContactPreferences company = runTask(api.loadCompanyPreferences());
    EXPECT_EQ(company.size(), 201);
    EXPECT_TRUE(company.value("u000").favorite);
    EXPECT_EQ(rig.database.requests("runQuery"), 2);

    const ContactPreferences contacts =
        runTask(api.loadContactPreferences({"c1", "c1", "", "a/b", "c2"}));
    // The repeated id, the empty one and the one with a slash drop out. c2 has no overlay but
    // still gets an entry with default flags, so the caller can tell that it was looked up.
    EXPECT_EQ(contacts.size(), 2);
    EXPECT_TRUE(contacts.value("c1").favorite);
    EXPECT_EQ(contacts.value("c2"), ContactPreference{});

    runTask(api.saveContactPreference("c2", {.favorite = false, .hidden = true}));
    const QJsonObject saved = rig.database.fields(kUser + "/contactOverlays/canonical:c2");
    // The document holds exactly these three fields; keys() returns them sorted, which makes the
    // comparison stable.
    EXPECT_EQ(saved.keys(), (QStringList{"favorite", "hidden", "updatedAt"}));
    EXPECT_EQ(saved.value("updatedAt").toObject().value("timestampValue"),
              "2026-03-02T09:30:00.000Z");
    runTask(api.saveGroupPreference(kUngroupedGroupId, {.hidden = true, .collapsed = false}));
    // Reading the value back shows that saving and loading use the same stored id for the
    // ungrouped contacts.
    EXPECT_EQ(runTask(api.loadMetadata()).preferences.value(kUngroupedGroupId),
              (GroupPreference{.hidden = true, .collapsed = false}));
    runTask(api.saveCompanyPreference("u7", {.favorite = true}));
    EXPECT_TRUE(runTask(api.loadCompanyPreferences()).value("u7").favorite);
    // A slash separates the parts of a document path, so such an id can't name an overlay. Loading
    // skips it, but a save has to report that nothing was stored.
    EXPECT_EQ(cloudFailureOf(api.saveContactPreference("a/b", {})),
              FirebaseContactsApi::kInvalidPreference);
}

TEST_F(FirebaseContactsApiTest, NothingIsSentWithoutASession) {
    api.setSession(std::nullopt);
    rig.database.clearCounts();
    // Requests made before this point must not count in the final check.
    rig.identity.http().clearRequests();
    EXPECT_EQ(cloudFailureOf(api.fetchPage({}, std::nullopt)),
              CloudContactsException::kSignInRequired);
    EXPECT_EQ(cloudFailureOf(api.loadCounts()), CloudContactsException::kSignInRequired);
    EXPECT_EQ(cloudFailureOf(api.saveGroupPreference("g", {})),
              CloudContactsException::kSignInRequired);
    // The failures come before any contact with the identity service as well.
    EXPECT_TRUE(rig.identity.http().requests().isEmpty());
}

TEST_F(FirebaseContactsApiTest, AnswersOfTheWrongShapeFail) {
    // The answer is valid JSON but an object where a list of results is expected. It has to fail,
    // since reading it as an empty page would look like a directory without contacts.
    rig.database.queryAnswer.insert(kCompany, R"({"not":"a list"})");
    EXPECT_EQ(cloudFailureOf(api.fetchPage({}, std::nullopt)),
              FirebaseContactsApi::kInvalidResponse);
}

}  // namespace
}  // namespace nembra
