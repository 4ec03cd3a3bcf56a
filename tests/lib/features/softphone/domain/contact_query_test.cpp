/*
 * These tests run searches over a shared sample directory and compare the ids of the contacts
 * found, in order. A ContactQuery is built once from the typed text and then asked for the visible
 * matches, for a ranked list, or about a single contact, text or number. Comparing ids keeps a
 * failure message short and makes the order of results part of each check.
 */
#include "lib/features/softphone/domain/contact_query.h"

#include <gtest/gtest.h>

#include "support/company_directory_searches.h"

namespace nembra {
namespace {

QStringList ids(const QList<Contact>& contacts) {
    QStringList result;
    for (const Contact& contact : contacts)
        result.append(contact.id());
    return result;
}

TEST(ContactQuery, EachKindOfSearchFindsItsColleagues) {
    const QList<Contact> directory = testing::searchDirectory();
    for (const testing::DirectorySearch& search : testing::directorySearches())
        EXPECT_EQ(ids(ContactQuery(search.text).visibleIn(directory)), search.found) << search.kind;
}

TEST(ContactQuery, ABlankSearchMatchesEveryoneAndHiddenOnesOnlyOnRequest) {
    const QList<Contact> directory = testing::searchDirectory();
    const ContactQuery blank(QStringLiteral("  "));
    EXPECT_TRUE(blank.isBlank());
    EXPECT_EQ(ids(blank.visibleIn(directory)), (QStringList{"1", "2", "3", "5", "6"}));
    EXPECT_TRUE(ContactQuery(QStringLiteral("401")).matches(directory.at(3)));
}

TEST(ContactQuery, RanksExactThenPrefixThenTheRestByName) {
    const QList<Contact> directory = testing::searchDirectory();
    EXPECT_EQ(ids(ContactQuery(QStringLiteral("ann")).rankedIn(directory)),
              (QStringList{"5", "1", "3"}));
    // An exact extension ranks first; the others follow by name.
    EXPECT_EQ(ids(ContactQuery(QStringLiteral("201")).rankedIn(directory)),
              (QStringList{"1", "5", "2"}));
}

TEST(ContactQuery, OtherRecordsAreSearchedByTheSameRules) {
    const ContactQuery name(QStringLiteral(" acme  corp"));
    // The extra spaces and the different case are ignored, and the words may stand in the middle
    // of the text.
    EXPECT_TRUE(name.foundInText(QStringLiteral("The ACME Corp")));
    // A search without digits must find no number; an empty digit string would otherwise be
    // contained in each one.
    EXPECT_FALSE(name.foundInNumber(QStringLiteral("2015")));
    const ContactQuery number(QStringLiteral("20-1"));
    // Only digits count here: "20-1" becomes 201, which is found in 2015.
    EXPECT_TRUE(number.foundInNumber(QStringLiteral("(201) 5")));
    EXPECT_TRUE(number.foundInNumber(QStringLiteral("2 0 1")));
}

}  // namespace
}  // namespace nembra
