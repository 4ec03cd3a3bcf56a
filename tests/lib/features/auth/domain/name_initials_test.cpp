#include "lib/features/auth/domain/name_initials.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(NameInitialsTest, TakesTheFirstCharacterOfTheFirstTwoWords) {
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {u"ada"_qs, u"A"_qs},
        {u"Mary Ann Lee"_qs, u"MA"_qs},
        {u"  jane \t\n doe  "_qs, u"JD"_qs},
        {u"jane\u00A0doe"_qs, u"JD"_qs},  // a no-break space separates words too
        {u""_qs, u"?"_qs},
        {u" \t "_qs, u"?"_qs},
        {u"élan vital"_qs, u"ÉV"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialsOf(c.name), c.initials) << c.name.toStdString();
    }
}

TEST(NameInitialsTest, KeepsUserPerceivedCharactersWhole) {
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        // Outside the basic plane: a surrogate pair must never be split.
        {u"\U0001D49Clice \U0001D505ob"_qs, u"\U0001D49C\U0001D505"_qs},
        {u"\U0001F600 smile"_qs, u"\U0001F600S"_qs},
        // A joined emoji sequence and a skin-tone modifier stay one character each.
        {u"\U0001F469\u200D\U0001F4BB dev"_qs, u"\U0001F469\u200D\U0001F4BBD"_qs},
        {u"\U0001F44D\U0001F3FD ok"_qs, u"\U0001F44D\U0001F3FDO"_qs},
        // A letter followed by a combining accent.
        {u"e\u0301mile zola"_qs, u"E\u0301Z"_qs},
        // Upper-casing "ß" gives "SS"; the initial is still one letter.
        {u"ßen xu"_qs, u"SX"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialsOf(c.name), c.initials) << c.name.toStdString();
    }
}

}  // namespace
}  // namespace nembra
