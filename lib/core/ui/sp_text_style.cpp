/*
 * Builds text looks from the palette and fixed sizes, and converts them to a QFont. Colour and
 * line height have no place in a QFont, so whoever draws the text must apply them separately.
 */
#include "lib/core/ui/sp_text_style.h"

namespace nembra {

QFont SpTextStyle::font() const {
    QFont result(family);
    // Pixel sizes are whole numbers, so 12.5 becomes 13.
    result.setPixelSize(qRound(size));
    result.setWeight(static_cast<QFont::Weight>(weight));
    result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return result;
}

SpTextStyle monoStyle(const SpColors& colors, const MonoStyleOptions& options) {
    return {.family = QString::fromLatin1(kMonoFamily),
            .color = options.color.value_or(colors.text2),
            .size = options.fontSize.value_or(12),
            .weight = options.fontWeight.value_or(400),
            .letterSpacing = options.letterSpacing.value_or(0)};
}

SpTextStyle textRole(const SpColors& colors, SpTextRole role) {
    const QString family = QString::fromLatin1(kTextFamily);
    switch (role) {
        case SpTextRole::headlineMedium:
            // The values follow the struct's field order; the last two are letter spacing and line
            // height, here 26 * 1.1 = 28.6 pixels.
            return {family, colors.text, 26, 800, -0.6, 1.1};
        case SpTextRole::titleLarge:
            return {family, colors.text, 19, 800};
        case SpTextRole::titleMedium:
            return {family, colors.text, 15, 700};
        case SpTextRole::bodyMedium:
            return {family, colors.text2, 13, 500};
        case SpTextRole::labelLarge:
            return {family, colors.text, 13, 700};
    }
    // Reached only by a value outside the listed roles.
    return {family, colors.text, 13, 400};
}

}  // namespace nembra
