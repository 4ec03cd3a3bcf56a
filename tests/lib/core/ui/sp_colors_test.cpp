/*
 * Checks the light and dark palettes, the blending between them and the text styles built from
 * them. Blending is tested at its ends, where it must give the exact palettes, and in between,
 * where channels and shadows are computed by hand. The text style tests then confirm that fonts
 * take their colours from the palette passed in.
 */
#include "lib/core/ui/sp_colors.h"

#include <gtest/gtest.h>

#include "lib/core/ui/sp_text_style.h"

namespace nembra {
namespace {

TEST(SpColorsTest, LerpEndsOnEachPaletteAndMeetsHalfway) {
    const SpColors& light = SpColors::light();
    const SpColors& dark = SpColors::dark();

    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);

    const QRgb half = light.lerp(&dark, 0.5).background;
    // The channels are averaged separately and rounded: red is (242 + 11) / 2 = 126.5, which
    // becomes 127.
    EXPECT_EQ(qRed(half), qRound((0xF2 + 0x0B) / 2.0));
    EXPECT_EQ(qGreen(half), qRound((0xF5 + 0x14) / 2.0));
    EXPECT_EQ(qBlue(half), qRound((0xF7 + 0x18) / 2.0));
    EXPECT_EQ(qAlpha(half), 0xFF);
}

TEST(SpColorsTest, LerpWithoutAnotherPaletteKeepsThisOne) {
    EXPECT_EQ(SpColors::light().lerp(nullptr, 0.5), SpColors::light());
}

TEST(SpColorsTest, ShadowsInterpolateAndAOneSidedShadowFades) {
    const SpColors& light = SpColors::light();
    const SpColors& dark = SpColors::dark();
    const SpColors half = light.lerp(&dark, 0.5);
    ASSERT_EQ(half.shadow.size(), 2);
    EXPECT_DOUBLE_EQ(half.shadow[1].offset.y(), 9);
    EXPECT_DOUBLE_EQ(half.shadow[1].blurRadius, 24);

    SpColors single = dark;
    single.shadow = {dark.shadow[0]};
    // The target lacks the second shadow, so that one fades by the share already travelled. At
    // 0.25 it keeps three quarters of its offset, and its alpha goes from 89 to 66.75, rounded to
    // 67.
    const SpColors fading = dark.lerp(&single, 0.25);
    ASSERT_EQ(fading.shadow.size(), 2);
    EXPECT_EQ(fading.shadow[1].offset, dark.shadow[1].offset * 0.75);
    EXPECT_EQ(qAlpha(fading.shadow[1].color), qRound(0x59 * 0.75));
    // Even at the end the faded shadow stays in the list, fully transparent, so the list does not
    // shrink to the target's length.
    EXPECT_EQ(dark.lerp(&single, 1).shadow.size(), 2);
    EXPECT_EQ(qAlpha(dark.lerp(&single, 1).shadow[1].color), 0);
}

TEST(SpColorsTest, AccentsAreSharedAndTheirCompanionsDiffer) {
    const SpColors& light = SpColors::light();
    const SpColors& dark = SpColors::dark();
    // Pointers to members let one loop read the same colour from both palettes.
    for (auto accent :
         {&SpColors::primary, &SpColors::coral, &SpColors::green, &SpColors::yellow}) {
        EXPECT_EQ(light.*accent, dark.*accent);
    }
    for (auto companion :
         {&SpColors::primarySoft, &SpColors::primaryInk, &SpColors::coralSoft, &SpColors::coralInk,
          &SpColors::greenSoft, &SpColors::greenInk, &SpColors::yellowSoft, &SpColors::yellowInk}) {
        EXPECT_NE(light.*companion, dark.*companion);
    }
}

TEST(SpColorsTest, NamesCoverEveryColourOnce) {
    const auto& names = spColorNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Starting at i + 1 compares each pair once and never an entry with itself. Both the
        // member and the name must differ, which catches an entry copied and only half edited.
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            EXPECT_NE(names[i].member, names[j].member) << names[i].name.toString().toStdString();
            EXPECT_NE(names[i].name, names[j].name);
        }
    }
    EXPECT_EQ(names.front().name, u"background");
    EXPECT_EQ(names.back().name, u"yellowInk");
}

TEST(SpTextStyleTest, MonoStyleDefaultsAndOverrides) {
    const SpColors& dark = SpColors::dark();
    const SpTextStyle plain = monoStyle(dark);
    EXPECT_EQ(plain.family, "JetBrains Mono");
    EXPECT_EQ(plain.size, 12);
    EXPECT_EQ(plain.weight, 400);
    EXPECT_EQ(plain.color, dark.text2);
    EXPECT_EQ(plain.letterSpacing, 0);

    // Only the named options are overridden; the colour otherwise comes from the palette's text2
    // and the size from the default of 12.
    const SpTextStyle coloured = monoStyle(dark, {.color = dark.coral, .fontSize = 15});
    EXPECT_EQ(coloured.color, dark.coral);
    EXPECT_EQ(coloured.size, 15);
}

TEST(SpTextStyleTest, TextRoles) {
    const SpColors& light = SpColors::light();
    const SpTextStyle headline = textRole(light, SpTextRole::headlineMedium);
    EXPECT_EQ(headline, (SpTextStyle{"Plus Jakarta Sans", light.text, 26, 800, -0.6, 1.1}));
    EXPECT_EQ(textRole(light, SpTextRole::bodyMedium).color, light.text2);
    EXPECT_EQ(textRole(light, SpTextRole::titleMedium).weight, 700);
}

}  // namespace
}  // namespace nembra
