/*
 * Holds the light and dark palettes as constants and computes the palettes between them. A table
 * of names and member pointers lets the blending loop over the colours instead of spelling each
 * one out, and the same table is handed to callers that look colours up by name. Shadows are not
 * in that table and are blended separately, paired by their position in the list.
 */
#include "lib/core/ui/sp_colors.h"

#include <QtGlobal>
#include <algorithm>

namespace nembra {
namespace {

// Colours are 0xAARRGGBB, and one left out here would become 0, fully transparent. A shadow lists
// colour, offset, blur and spread; the alpha 0x0A of the first is 10 of 255, about 4 percent.
const SpColors kLight{
    .background = 0xFFF2F5F7,
    .backgroundSubtle = 0xFFE9EEF1,
    .surface = 0xFFFFFFFF,
    .surface2 = 0xFFF4F7F9,
    .surface3 = 0xFFE7EDF1,
    .text = 0xFF0B1B22,
    .text2 = 0xFF56707A,
    .text3 = 0xFF8FA3AC,
    .divider = 0xFFE0E7EB,
    .dividerStrong = 0xFFCFD9DE,
    .primary = 0xFF2B96BD,
    .primaryDeep = 0xFF1F7592,
    .primarySoft = 0xFFD8ECF3,
    .primaryInk = 0xFF0E4A60,
    .onPrimary = 0xFFFFFFFF,
    .coral = 0xFFFF6542,
    .coralSoft = 0xFFFFE4DC,
    .coralInk = 0xFF8B2A14,
    .green = 0xFF68BC45,
    .greenSoft = 0xFFE1F2D8,
    .greenInk = 0xFF2E5C18,
    .yellow = 0xFFFFC600,
    .yellowSoft = 0xFFFFF2C2,
    .yellowInk = 0xFF6E5400,
    .shadow = {{0x0A0B1B22, {0, 2}, 8, 0}, {0x140B1B22, {0, 12}, 32, 0}},
};

// Has as many shadows as the light palette, so in a theme change each shadow blends into its
// counterpart and none has to fade in or out.
const SpColors kDark{
    .background = 0xFF0B1418,
    .backgroundSubtle = 0xFF0E1A1F,
    .surface = 0xFF162329,
    .surface2 = 0xFF1C2E37,
    .surface3 = 0xFF243842,
    .text = 0xFFF4F8FA,
    .text2 = 0xFF9FB3BC,
    .text3 = 0xFF6A828C,
    .divider = 0xFF243842,
    .dividerStrong = 0xFF314955,
    .primary = 0xFF2B96BD,
    .primaryDeep = 0xFF56B6D8,
    .primarySoft = 0xFF1B3A47,
    .primaryInk = 0xFF9CD6E9,
    .onPrimary = 0xFF04222C,
    .coral = 0xFFFF6542,
    .coralSoft = 0xFF3A1C16,
    .coralInk = 0xFFFFB29F,
    .green = 0xFF68BC45,
    .greenSoft = 0xFF1B2C13,
    .greenInk = 0xFF9FD984,
    .yellow = 0xFFFFC600,
    .yellowSoft = 0xFF332700,
    .yellowInk = 0xFFFFD84A,
    .shadow = {{0x66000000, {0, 1}, 3, 0}, {0x59000000, {0, 6}, 16, 0}},
};

// Blending reaches only the colours listed here; one missing from the table would keep its
// starting value through a whole theme change. The names are views of string literals, which live
// as long as the program.
const std::array<SpColorName, 24> kNames{{
    {u"background", &SpColors::background},
    {u"backgroundSubtle", &SpColors::backgroundSubtle},
    {u"surface", &SpColors::surface},
    {u"surface2", &SpColors::surface2},
    {u"surface3", &SpColors::surface3},
    {u"text", &SpColors::text},
    {u"text2", &SpColors::text2},
    {u"text3", &SpColors::text3},
    {u"divider", &SpColors::divider},
    {u"dividerStrong", &SpColors::dividerStrong},
    {u"primary", &SpColors::primary},
    {u"primaryDeep", &SpColors::primaryDeep},
    {u"primarySoft", &SpColors::primarySoft},
    {u"primaryInk", &SpColors::primaryInk},
    {u"onPrimary", &SpColors::onPrimary},
    {u"coral", &SpColors::coral},
    {u"coralSoft", &SpColors::coralSoft},
    {u"coralInk", &SpColors::coralInk},
    {u"green", &SpColors::green},
    {u"greenSoft", &SpColors::greenSoft},
    {u"greenInk", &SpColors::greenInk},
    {u"yellow", &SpColors::yellow},
    {u"yellowSoft", &SpColors::yellowSoft},
    {u"yellowInk", &SpColors::yellowInk},
}};

// Clamping matters when t leaves 0..1: from 200 to 255 at t = 1.5 gives 282.5, rounded to 283 and
// limited to 255. Unclamped, it would not fit the 8 bits of a channel.
int lerpChannel(int from, int to, double t) {
    return std::clamp(qRound(from + (to - from) * t), 0, 255);
}

double lerpNumber(double from, double to, double t) {
    return from + (to - from) * t;
}

// A shadow present on one side only: its geometry and its colour's alpha scaled by `factor`.
SpShadow scaled(const SpShadow& shadow, double factor) {
    // Only the alpha is scaled, so the shadow keeps its tint while it fades: alpha 20 at factor
    // 0.5 becomes 10. A fraction outside 0..1 can make the factor negative, hence the lower limits
    // here and on the blur.
    const int alpha = std::clamp(qRound(qAlpha(shadow.color) * factor), 0, 255);
    return {qRgba(qRed(shadow.color), qGreen(shadow.color), qBlue(shadow.color), alpha),
            shadow.offset * factor, std::max(0.0, shadow.blurRadius * factor),
            shadow.spreadRadius * factor};
}

// Halfway from the first light shadow to the first dark one, the offset goes from 2 to 1.5, the
// blur from 8 to 5.5 and the alpha from 10 to 56.
SpShadow lerpShadow(const SpShadow& from, const SpShadow& to, double t) {
    return {lerpRgb(from.color, to.color, t), from.offset + (to.offset - from.offset) * t,
            std::max(0.0, lerpNumber(from.blurRadius, to.blurRadius, t)),
            lerpNumber(from.spreadRadius, to.spreadRadius, t)};
}

// The result is as long as the longer list. With two shadows on one side and three on the other,
// the first two are blended in pairs and the third is scaled on its own.
QList<SpShadow> lerpShadows(const QList<SpShadow>& from, const QList<SpShadow>& to, double t) {
    QList<SpShadow> result;
    const qsizetype common = std::min(from.size(), to.size());
    for (qsizetype i = 0; i < common; ++i) {
        result.append(lerpShadow(from[i], to[i], t));
    }
    // Shadows only in the starting list shrink as t grows; at t = 1 they are still in the result,
    // but with alpha 0.
    for (qsizetype i = common; i < from.size(); ++i) {
        result.append(scaled(from[i], 1.0 - t));
    }
    for (qsizetype i = common; i < to.size(); ++i) {
        result.append(scaled(to[i], t));
    }
    return result;
}

}  // namespace

const SpColors& SpColors::light() {
    return kLight;
}

const SpColors& SpColors::dark() {
    return kDark;
}

const std::array<SpColorName, 24>& spColorNames() {
    return kNames;
}

// Alpha is blended like the other channels, without premultiplying: 0x0A0B1B22 to 0x66000000 at
// 0.5 gives 0x38060E11.
QRgb lerpRgb(QRgb from, QRgb to, double t) {
    return qRgba(lerpChannel(qRed(from), qRed(to), t), lerpChannel(qGreen(from), qGreen(to), t),
                 lerpChannel(qBlue(from), qBlue(to), t), lerpChannel(qAlpha(from), qAlpha(to), t));
}

SpColors SpColors::lerp(const SpColors* other, double t) const {
    if (other == nullptr) {
        return *this;
    }
    // The copy only provides a complete object to start from; the loop and the shadow step below
    // replace its contents.
    SpColors result = *this;
    for (const auto& [name, member] : kNames) {
        result.*member = lerpRgb(this->*member, other->*member, t);
    }
    result.shadow = lerpShadows(shadow, other->shadow, t);
    return result;
}

}  // namespace nembra
