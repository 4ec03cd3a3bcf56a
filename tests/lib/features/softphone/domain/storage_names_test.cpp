/*
 * These tests check that call types and appearances survive being turned into their stored names
 * and back. They also fix a few literal names, because a round trip alone would still pass if a
 * name changed.
 */
#include <gtest/gtest.h>

#include "lib/features/softphone/domain/app_appearance.h"
#include "lib/features/softphone/domain/call_type.h"

namespace nembra {
namespace {

TEST(StorageNamesTest, CallTypesReadBackAndUnknownNamesReadAsIncoming) {
    for (const CallType type :
         {CallType::incoming, CallType::outgoing, CallType::missed, CallType::rejected}) {
        EXPECT_EQ(callTypeFromStorageName(storageName(type)), type);
    }
    EXPECT_EQ(storageName(CallType::missed), u"missed");
    // Names are case-sensitive, so "Missed" is unknown and falls back to incoming.
    EXPECT_EQ(callTypeFromStorageName(u"Missed"), CallType::incoming);
    EXPECT_EQ(callTypeFromStorageName(u"failed"), CallType::incoming);
}

TEST(StorageNamesTest, AppearancesReadBackAndMissingOrUnknownNamesReadAsAuto) {
    for (const AppAppearance appearance :
         {AppAppearance::automatic, AppAppearance::light, AppAppearance::dark}) {
        EXPECT_EQ(appAppearanceFromStorageName(storageName(appearance)), appearance);
    }
    EXPECT_EQ(storageName(AppAppearance::automatic), u"auto");
    // A null string stands for a setting with no stored value.
    EXPECT_EQ(appAppearanceFromStorageName(QString()), AppAppearance::automatic);
    EXPECT_EQ(appAppearanceFromStorageName(u"sepia"), AppAppearance::automatic);
}

}  // namespace
}  // namespace nembra
