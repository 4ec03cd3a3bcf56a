/*
 * A table of numbers pins down which ones count as internal extensions: three to five ASCII
 * digits, with separators ignored.
 */
#include "lib/features/softphone/domain/internal_extension.h"

#include <gtest/gtest.h>

#include <QString>

namespace nembra {
namespace {

TEST(InternalExtensionTest, AcceptsThreeToFiveDigitsAmongDialSeparators) {
    // The separators do not add to the length: " 12-34 " counts as four digits and passes, while
    // "---" has none and fails.
    const struct {
        QString number;
        bool internal;
    } cases[] = {
        {u" 12-34 "_qs, true},  {u"(555)"_qs, true}, {u"1.2 3"_qs, true},   {u"12345"_qs, true},
        {u"\t1001\n"_qs, true}, {u"12"_qs, false},   {u"123456"_qs, false}, {u"+1234"_qs, false},
        {u"12a4"_qs, false},    {u"*72"_qs, false},  {u""_qs, false},       {u"---"_qs, false},
        {u"١٢٣"_qs, false},  // digits, but not ASCII ones
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInternalExtension(c.number), c.internal) << c.number.toStdString();
    }
}

}  // namespace
}  // namespace nembra
