/*
 * Checks plain value functions: turning a field map into a contact, normalising phone numbers,
 * cutting search words, matching a contact against a query, and taking initials. The larger tests
 * run tables of input and expected result, printing the input when a row fails. Nothing here needs
 * an event loop or state kept between tests.
 */
#include "lib/features/contacts/domain/cloud_contact.h"

#include <gtest/gtest.h>

#include "lib/features/contacts/domain/cloud_contact_query.h"
#include "lib/features/contacts/domain/contact_number.h"
#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {
namespace {

QVariantMap activeContact(QVariantMap extra = {}) {
    QVariantMap fields{{"kind", "external"}, {"status", "active"}};
    // On a shared key the inserted value wins, so a test can turn "status" into "archived" and
    // leave "kind" as it was.
    fields.insert(extra);
    return fields;
}

TEST(CloudContactTest, KeepsOnlyActiveExternalDocuments) {
    EXPECT_TRUE(CloudContact::fromMap("c1", activeContact()));
    // The base map has no "active" key and is accepted, so a missing flag passes while an explicit
    // false rejects, even with status "active".
    EXPECT_FALSE(CloudContact::fromMap("c1", activeContact({{"active", false}})));
    EXPECT_FALSE(CloudContact::fromMap("c1", activeContact({{"status", "archived"}})));
    EXPECT_FALSE(CloudContact::fromMap("c1", activeContact({{"kind", "internal"}})));
}

TEST(CloudContactTest, ReadsNamesPhonesEmailsAndPhoto) {
    const QVariantMap fields = activeContact({
        {"displayName", "  "},
        {"companyName", " Acme "},
        {"jobTitle", "Buyer"},
        {"phones", QVariantList{QVariantMap{{"value", "(555) 123-4567"}},
                                QVariantMap{{"primary", true}, {"normalized", "call me"}},
                                QVariantMap{{"normalized", "+15551234567"}, {"value", "555"}}}},
        {"matchKeys", QVariantMap{{"e164", QVariantList{"+15551234567", "+15550000000"}},
                                  {"extensions", QVariantList{"101", ""}},
                                  {"emails", QVariantList{"a@x.test"}}}},
        {"emails", QVariantList{QVariantMap{{"value", " A@x.test "}, {"normalized", "a@x.test"}}}},
        {"avatarPath", ""},
        {"firstName", "Ann"},
    });
    const CloudContact contact = *CloudContact::fromMap("c1", fields, {.favorite = true});
    // A blank displayName falls to the placeholder; neither companyName nor firstName takes its
    // place.
    EXPECT_EQ(contact.name, CloudContact::kUnnamed);
    EXPECT_EQ(contact.context(), "Buyer at Acme");
    // A phone entry's "normalized" beats its "value", so the third gives +15551234567 and not 555,
    // while "call me" is dropped. The e164 keys then add only +15550000000, since the other is
    // already listed. Duplicates are compared as text: "(555) 123-4567" stays beside its
    // normalised form.
    EXPECT_EQ(contact.phones,
              (QStringList{"(555) 123-4567", "+15551234567", "+15550000000", "101"}));
    EXPECT_EQ(contact.number(), "(555) 123-4567");
    EXPECT_EQ(contact.emails, (QStringList{"A@x.test", "a@x.test"}));
    // Search values keep the raw "555" that the phone list passed over.
    EXPECT_EQ(contact.searchValues, (QStringList{"Ann", "", "(555) 123-4567", "555", "a@x.test"}));
    EXPECT_EQ(contact.avatar, (AvatarReference{.path = QString("")}));
    EXPECT_TRUE(contact.preference.favorite);
    EXPECT_FALSE(contact.withPreference({}).preference.favorite);
}

TEST(ContactNumberTest, NormalisesAsDocumented) {
    // Ten digits gain +1, and that comes before the 011 prefix is considered: 0115551234 becomes
    // +10115551234, while the longer 011 44 number becomes +44. Five digits such as 01144 stay a
    // bare extension, and seven only gain a plus. Scheme matching is case-sensitive, so sip: is
    // stripped but SIP: gives no number.
    const struct {
        const char* input;
        std::optional<QString> expected;
    } cases[] = {
        {"+1 (555) 123-4567", "+15551234567"},
        {"555.123.4567", "+15551234567"},
        {"sip:1234@pbx.example", "1234"},
        {"sips:1234", "1234"},
        {"0044 20 7946 0958", "+442079460958"},
        {"011 44 20 7946 0958", "+442079460958"},
        {"01144", "01144"},
        {"555-1234", "+5551234"},
        {"0115551234", "+10115551234"},
        {"000000", std::nullopt},
        {"+0123456789", std::nullopt},
        {"tel:5551234567", std::nullopt},
        {"SIP:1234@pbx.example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12345", "12345"},
        {"001234", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeContactNumber(c.input), c.expected) << c.input;
    }
}

TEST(ContactSearchTest, CutsSearchWords) {
    const QString longWord = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    // A text that looks like a phone number becomes one word of digits despite its space. Repeated
    // words keep their first place, and truncation cuts the 25-letter word to 20.
    const struct {
        QString text;
        bool truncate;
        QStringList expected;
    } cases[] = {
        {"  Ann   SMITH ", true, {"ann", "smith"}},
        {"(555) 123-4567", true, {"5551234567"}},
        {"+", true, {}},
        {"ann bob ann", true, {"ann", "bob"}},
        {longWord, true, {longWord.left(20)}},
        {longWord, false, {longWord}},
        {QStringLiteral("ＡＢＣ"), true, {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contactSearchWords(c.text, c.truncate), c.expected) << c.text.toStdString();
    }
}

TEST(ContactSearchTest, MatchesGroupTokensAndLongWords) {
    CloudContact contact = *CloudContact::fromMap(
        "c1", activeContact({{"displayName", "Ann Abcdefghijklmnopqrstuvwxyz"},
                             {"directoryGroupIds", QVariantList{"g1"}},
                             {"searchTokens", QVariantList{"ann", "abcdefghijklmnopqrst"}}}));
    // The stored token holds only the first 20 letters, which both long searches share. The one
    // ending in q must still fail, so a token hit alone is not enough: the full word is checked
    // against the contact's text too.
    const struct {
        CloudContactQuery query;
        bool expected;
    } cases[] = {
        {{}, true},
        {{.groupId = "g2"}, false},
        {{.groupId = "g1", .search = "ANN"}, true},
        {{.search = "ann bob"}, false},
        {{.search = "abcdefghijklmnopqrstuvwxy"}, true},
        {{.search = "abcdefghijklmnopqrstuvwxq"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesCloudQuery(contact, c.query), c.expected) << c.query.key().toStdString();
    }
}

TEST(ContactSearchTest, InitialsByGraphemeCluster) {
    // Only the first two words count. A joined emoji or a letter with its combining accent is
    // several code points but one initial, so cutting by QChar would split it.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"ann bob carl", "AB"},
        {"  ann  ", "A"},
        {"", ""},
        {"   ", ""},
        {QStringLiteral("👩‍💻 Dev"), QStringLiteral("👩‍💻D")},
        {QStringLiteral("e\u0301mile zola"), QStringLiteral("E\u0301Z")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contactInitials(c.name), c.expected) << c.name.toStdString();
    }
}

TEST(CloudContactQueryTest, KeyIsCompactJson) {
    // The key is built from the trimmed, lower-cased search, so "  ANN " and "ann" share one key;
    // a missing group is written as null.
    EXPECT_EQ(
        (CloudContactQuery{.search = "  ANN ", .filter = CloudContactFilter::favorites}).key(),
        R"(["favorites",null,"ann"])");
    EXPECT_EQ((CloudContactQuery{.groupId = "g1"}).key(), R"(["all","g1",""])");
}

}  // namespace
}  // namespace nembra
