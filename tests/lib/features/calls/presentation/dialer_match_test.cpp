/*
 * Checks how typed dialer text becomes a ranked list of matches, and how that list and the text
 * decide which call is placed. The fixture tests run dialerMatches over directory contacts, cloud
 * contacts and recent calls to check filtering, order and limits. The later tests build
 * DialerMatch values by hand, so submitting, naming a dialled number, moving the selection and
 * scrolling are checked apart from the ranking.
 */
#include "lib/features/calls/presentation/dialer_match.h"

#include <gtest/gtest.h>

#include "lib/features/calls/presentation/dialer_actions.h"
#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {
namespace {

Contact contact(const char* id, const char* name, const char* extension, const char* email = "",
                bool hidden = false) {
    const QString n = QString::fromUtf8(name);
    return Contact({.id = QString::fromUtf8(id),
                    .name = n,
                    .extension = QString::fromUtf8(extension),
                    .initials = n.left(1).toUpper(),
                    .email = QString::fromUtf8(email),
                    .isHidden = hidden});
}

CloudContact cloud(const char* id, const char* name, QStringList phones) {
    CloudContact c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.company = QStringLiteral("Acme");
    c.phones = std::move(phones);
    return c;
}

RecentCall recent(const char* id, const char* name, const char* extension) {
    return RecentCall({.id = QString::fromUtf8(id),
                       .name = QString::fromUtf8(name),
                       .extension = QString::fromUtf8(extension),
                       .when = QStringLiteral("Yesterday"),
                       .initials = QStringLiteral("R")});
}

QStringList ids(const QList<DialerMatch>& matches) {
    QStringList result;
    for (const DialerMatch& match : matches)
        result.append(match.id);
    return result;
}

class DialerMatches : public ::testing::Test {
protected:
    // Reads the three lists when called, so a test has to fill cloudContacts and recentCalls
    // beforehand; both start empty.
    QList<DialerMatch> matchesFor(const char* text) {
        return dialerMatches(QString::fromUtf8(text), {contacts, cloudContacts, recentCalls});
    }

    QList<Contact> contacts{
        contact("c1", "Zed Annton", "301"),
        contact("c2", "Annabel", "2015"),
        contact("c3", "Ann", "1201"),
        contact("c4", "Bob", "201", "bob.ann@example.com"),
        contact("c5", "Anna Hidden", "401", "", true),
        contact("c6", "Ann Ark", "501"),
    };
    QList<CloudContact> cloudContacts;
    QList<RecentCall> recentCalls;
};

// The text is searched as "ann". c3 equals it, c6 and c2 start with it, and c4 (through its email)
// and c1 merely contain it. Within a rank the name decides, so "Ann Ark" precedes "Annabel" and
// Bob precedes Zed. The hidden c5 never appears.
TEST_F(DialerMatches, RanksExactThenPrefixThenContainedEachByName) {
    EXPECT_EQ(ids(matchesFor(" ANN ")), (QStringList{"c3", "c6", "c2", "c4", "c1"}));
}

TEST_F(DialerMatches, FindsNumbersByTheirKeyWithTheExactExtensionFirst) {
    // Cloud contacts are not filtered against the text again: k2 has no phone and k3 does not
    // contain 201, yet both are listed. Only the first four are kept, so k5 drops out.
    cloudContacts = {cloud("k1", "Kim", {"201 555", "+1 201 555"}), cloud("k2", "Lee", {}),
                     cloud("k3", "Mo", {"1"}), cloud("k4", "Ny", {"2"}), cloud("k5", "Oz", {"3"})};
    // The temporary QByteArray lives until the whole statement ends, so its pointer stays valid
    // while recent() copies the text into a QString.
    for (int i = 1; i <= 7; ++i)
        recentCalls.append(recent(QByteArray::number(i).constData(), "Caller", "5201"));
    // This call lands between "2" and "3" but does not match 201. It is skipped without using one
    // of the five history places, so "5" still makes the list and "6" does not.
    recentCalls.insert(2, recent("x", "Other", "999"));
    // The text is compared as 201. The exact extension of c4 comes first, and the rest go by name:
    // Ann with 1201 precedes Annabel with 2015, although 2015 starts with the digits.
    const QList<DialerMatch> matches = matchesFor("(201)");
    EXPECT_EQ(ids(matches),
              (QStringList{"c4", "c3", "c2", "cloud:k1", "cloud:k2", "cloud:k3", "cloud:k4",
                           "history:1", "history:2", "history:3", "history:4", "history:5"}));
    // Both of k1's phones contain 201, and the second one is chosen over the first.
    EXPECT_EQ(matches.at(3).extension, QStringLiteral("+1 201 555"));
    EXPECT_TRUE(matches.at(3).isCloud);
    EXPECT_FALSE(matches.at(4).isDialable());
    EXPECT_EQ(matches.at(7).when, QStringLiteral("Yesterday"));
    EXPECT_TRUE(matches.at(7).isHistory);
}

// Blank text gives nothing here, unlike conferenceContactMatches, which then returns every visible
// contact.
TEST_F(DialerMatches, BlankTextHasNoMatchesAndNamesDoNotMatchByDigits) {
    EXPECT_TRUE(matchesFor("   ").isEmpty());
    // "a1" is a name: the extension 1201 does not match by its digits.
    EXPECT_TRUE(matchesFor("a1").isEmpty());
}

// The name is built from the id, so an expected call such as "Name b" shows which match was used.
// A call named after its number has the initial "2" instead of "N".
DialerMatch match(const char* id, const char* extension, bool history = false, bool cloud = false) {
    return {.id = QString::fromUtf8(id),
            .name = QStringLiteral("Name ") + QString::fromUtf8(id),
            .extension = QString::fromUtf8(extension),
            .initials = QStringLiteral("N"),
            .isCloud = cloud,
            .isHistory = history};
}

DialerSubmit callTo(const char* name, const char* number, const char* initials) {
    return {DialerSubmit::Kind::call, DialerCall{QString::fromUtf8(name), QString::fromUtf8(number),
                                                 QString::fromUtf8(initials)}};
}

// An empty expected value means that nothing happens, which is the result for an existing session,
// for composing text and for blank text. The selection counts only while the list is shown; a
// selected id that is no longer among the matches is cleared rather than replaced by another call.
TEST(DialerSubmitRules, FollowTheSelectionTheDirectoryAndThenTheNumber) {
    using P = DialerPresentation;
    const DialerSubmit showList{DialerSubmit::Kind::showList, std::nullopt};
    const DialerSubmit clear{DialerSubmit::Kind::clearSelection, std::nullopt};
    struct Row {
        const char* name;
        DialerSituation situation;
        DialerSubmit expected;
    };
    // History does not count as a directory match, so "a" is the only one. It is called at 2015
    // although h has exactly the typed 201. While cloud results are still loading, the typed
    // number is dialled instead.
    const QList<DialerMatch> oneLocal{match("a", "2015"), match("h", "201", true)};
    // With two directory matches the typed 201 is dialled, under the name of b, whose number
    // equals it once the trailing space is ignored.
    const QList<DialerMatch> twoLocal{match("a", "2015"), match("b", "201 "),
                                      match("h", "7201", true)};
    // h2 has no number, which leaves h1 as the one history match that can be called. The keypad
    // calls it for "20", while the header dials 20 itself.
    const QList<DialerMatch> historyOnly{match("h1", "201", true), match("h2", "", true)};
    const Row rows[] = {
        {"sessionExists", {.text = "201", .matches = oneLocal, .hasSession = true}, {}},
        {"composing", {.text = "201", .matches = oneLocal, .composing = true}, {}},
        {"selectedCalls",
         {.text = "201", .matches = twoLocal, .listShown = true, .selectedId = "h"},
         callTo("Name h", "7201", "N")},
        {"selectionGoneClears",
         {.text = "201", .matches = twoLocal, .listShown = true, .selectedId = "gone"},
         clear},
        {"selectionIgnoredWhileHidden",
         {.text = "201", .matches = oneLocal, .selectedId = "gone"},
         callTo("Name a", "2015", "N")},
        {"oneDirectoryMatchOnceComplete",
         {.text = "201", .matches = oneLocal},
         callTo("Name a", "2015", "N")},
        {"loadingDialsTheNumber",
         {.text = "201", .matches = oneLocal, .cloudComplete = false},
         callTo("201", "201", "2")},
        {"severalDialUnderTheExactName",
         {.text = "201", .matches = twoLocal},
         callTo("Name b", "201", "N")},
        {"keypadCallsTheOneHistoryMatch",
         {.text = "20", .matches = historyOnly, .presentation = P::keypad},
         callTo("Name h1", "201", "N")},
        {"headerDialsTheNumberInstead",
         {.text = "20", .matches = historyOnly, .presentation = P::header},
         callTo("20", "20", "2")},
        {"nameWithoutDialableShowsTheList",
         {.text = "Zed", .matches = {match("z", " ")}},
         showList},
        {"blankDoesNothing", {.text = "  "}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dialerSubmit(row.situation), row.expected) << row.name;
}

// Numbers are compared without the plus, so "+1 201" finds the contact with 1201 but is still
// dialled as +1201. The history entry with the same number does not make the contact ambiguous.
TEST(DialerDialNumber, NamesTheCallAfterTheOneDirectoryContactWithThatNumber) {
    EXPECT_EQ(
        dialerDialNumber(QStringLiteral("+1 201"), {match("a", "1201"), match("h", "1201", true)}),
        (DialerCall{QStringLiteral("Name a"), QStringLiteral("+1201"), QStringLiteral("N")}));
    // A local and a cloud contact share this number, so neither name is used and the number stands
    // in for it.
    EXPECT_EQ(dialerDialNumber(QStringLiteral("201"),
                               {match("a", "201"), match("c", "201", false, true)}),
              (DialerCall{QStringLiteral("201"), QStringLiteral("201"), QStringLiteral("2")}));
    EXPECT_EQ(dialerDialNumber(QStringLiteral("Ann"), {match("a", "201")}), std::nullopt);
}

// Moving down from a passes over x, which has no number. Without a selection, down starts at the
// first dialable match and up at the last. The ends do not wrap, and a list with nothing to dial
// gives no selection.
TEST(DialerArrows, SkipUndialableMatchesAndStopAtBothEnds) {
    const QList<DialerMatch> matches{match("a", "1"), match("x", ""), match("b", "2"),
                                     match("c", "3")};
    EXPECT_EQ(dialerMoveSelection(matches, std::nullopt, 1), QStringLiteral("a"));
    EXPECT_EQ(dialerMoveSelection(matches, std::nullopt, -1), QStringLiteral("c"));
    EXPECT_EQ(dialerMoveSelection(matches, QStringLiteral("a"), 1), QStringLiteral("b"));
    EXPECT_EQ(dialerMoveSelection(matches, QStringLiteral("c"), 1), QStringLiteral("c"));
    EXPECT_EQ(dialerMoveSelection(matches, QStringLiteral("a"), -1), QStringLiteral("a"));
    EXPECT_EQ(dialerMoveSelection({match("x", " ")}, std::nullopt, 1), std::nullopt);
}

// A row is 448 / 8 = 56 high. Row 6 ends at 7 * 56 = 392, so the offset becomes 392 - 280 = 112,
// the smallest scroll that shows it whole.
TEST(DialerArrows, ScrollTheSelectedRowIntoViewWithinTheList) {
    // Five of eight rows visible.
    EXPECT_EQ(dialerScrollToRow(6, 0, 280, 448), 112);
    // Row 1 starts above the offset, so its top, 56, becomes the new offset. Row 3 spans 168 to
    // 224, already inside 56 to 336, and nothing moves. The last row gives 448 - 280 = 168, the
    // furthest the list can scroll.
    EXPECT_EQ(dialerScrollToRow(1, 112, 280, 448), 56);
    EXPECT_EQ(dialerScrollToRow(3, 56, 280, 448), 56);
    EXPECT_EQ(dialerScrollToRow(7, 0, 280, 448), 168);
}

}  // namespace
}  // namespace nembra
