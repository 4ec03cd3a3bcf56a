/*
 * Builds settings from an unsorted option list that repeats +15550102 and expects three ascending
 * entries, so construction must both sort the list and drop duplicates.
 */
#include "lib/features/auth/domain/operational_settings.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(OperationalSettingsTest, KeepsTheOptionsSortedWithoutRepeats) {
    const OperationalSettings settings(
        {.callerIdNumber = u"+15550102"_qs,
         .callerIdOptions = {u"+15550102"_qs, u"+15550100"_qs, u"+15550102"_qs, u"2000"_qs}});
    EXPECT_EQ(settings.callerIdOptions(),
              (QList<QString>{u"+15550100"_qs, u"+15550102"_qs, u"2000"_qs}));
}

}  // namespace
}  // namespace nembra
