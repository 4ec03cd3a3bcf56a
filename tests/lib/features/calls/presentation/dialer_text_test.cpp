/*
 * Checks the text rules beneath the dialer: telling a name from a number, reducing a number to its
 * dial keys, normalising search text, and rewriting an edit while keeping its selection in place.
 * The formatter depends on the first two, since it sanitises numbers but leaves names alone.
 */
#include "lib/features/calls/presentation/dialer_text.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

// A single character outside digits, plus, star, hash and the usual separators makes the text a
// name, even a slash.
TEST(DialerText, TellsNamesFromNumbers) {
    EXPECT_FALSE(dialerTextIsName(QStringLiteral("+1 (201) 555-01.2 *#")));
    EXPECT_TRUE(dialerTextIsName(QStringLiteral("201a")));
    EXPECT_TRUE(dialerTextIsName(QStringLiteral("Ann")));
    EXPECT_TRUE(dialerTextIsName(QStringLiteral("12/3")));
}

// A plus survives only at the front, and the key drops even that one so numbers compare equal with
// or without it. A lone "+" can be typed but has no destination. "Ann 201" still yields the key
// 201, but as a name it has no destination either.
TEST(DialerText, SanitisesToDialKeysWithOneLeadingPlus) {
    struct Row {
        const char* text;
        const char* sanitised;
        const char* key;
        const char* destination;
    };
    for (const Row& row : {
             Row{"+1 (20) 1-5", "+12015", "12015", "+12015"},
             Row{"(20) 1-5", "2015", "2015", "2015"},
             Row{"1+2", "12", "12", "12"},
             Row{"+1+2", "+12", "12", "+12"},
             Row{"*72#", "*72#", "*72#", "*72#"},
             Row{"+", "+", "", ""},
             Row{"( )-", "", "", ""},
             Row{"Ann 201", "201", "201", ""},
         }) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(sanitizeDialerText(text), QString::fromUtf8(row.sanitised)) << row.text;
        EXPECT_EQ(dialerNumberKey(text), QString::fromUtf8(row.key)) << row.text;
        EXPECT_EQ(dialerDestination(text), QString::fromUtf8(row.destination)) << row.text;
    }
}

TEST(DialerText, SearchTextIsTrimmedSingleSpacedLowerCase) {
    EXPECT_EQ(dialerSearchText(QStringLiteral("  Ann \t  LEE ")), QStringLiteral("ann lee"));
}

// Each offset moves to the number of characters kept before it. In "1+2" the cursor at 2 follows
// "1+", of which only the 1 remains, so it becomes 1.
TEST(DialerFormatter, SanitisesNumbersAndMovesTheSelectionWithTheText) {
    const DialerEdit pasted{QStringLiteral("+1 (20) 1-5"), 11, 11};
    EXPECT_EQ(formatDialerEdit(pasted), (DialerEdit{QStringLiteral("+12015"), 6, 6}));
    const DialerEdit typed{QStringLiteral("1+2"), 2, 2};
    EXPECT_EQ(formatDialerEdit(typed), (DialerEdit{QStringLiteral("12"), 1, 1}));
    // A selection over "(20)" covers the digits it held.
    const DialerEdit selected{QStringLiteral("(20) 1"), 0, 4};
    EXPECT_EQ(formatDialerEdit(selected), (DialerEdit{QStringLiteral("201"), 0, 2}));
    // Offsets beyond the text are clamped.
    const DialerEdit outside{QStringLiteral("1-2"), 9, -3};
    EXPECT_EQ(formatDialerEdit(outside), (DialerEdit{QStringLiteral("12"), 2, 0}));
}

TEST(DialerFormatter, KeepsNamesAndComposingEditsAsTyped) {
    const DialerEdit name{QStringLiteral("12a (3)"), 7, 7};
    EXPECT_EQ(formatDialerEdit(name), name);
    // This would shrink to "12" if the composing flag were not set.
    const DialerEdit composing{QStringLiteral("1 (2"), 4, 4, true};
    EXPECT_EQ(formatDialerEdit(composing), composing);
}

}  // namespace
}  // namespace nembra
