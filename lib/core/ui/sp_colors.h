#pragma once

#include <QList>
#include <QPointF>
#include <QRgb>
#include <QStringView>
#include <array>

namespace nembra {

// One box shadow under a raised surface.
struct SpShadow {
    QRgb color = 0;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    bool operator==(const SpShadow&) const = default;
};

// The application's palette of named colours (ARGB), in a light and a dark variant, and the
// shadow drawn under cards, selected segments and other raised surfaces.
struct SpColors {
    QRgb background;
    QRgb backgroundSubtle;
    QRgb surface;
    QRgb surface2;
    QRgb surface3;
    QRgb text;
    QRgb text2;
    QRgb text3;
    QRgb divider;
    QRgb dividerStrong;
    QRgb primary;
    QRgb primaryDeep;
    QRgb primarySoft;
    QRgb primaryInk;
    QRgb onPrimary;
    QRgb coral;
    QRgb coralSoft;
    QRgb coralInk;
    QRgb green;
    QRgb greenSoft;
    QRgb greenInk;
    QRgb yellow;
    QRgb yellowSoft;
    QRgb yellowInk;
    QList<SpShadow> shadow;

    static const SpColors& light();
    static const SpColors& dark();

    // The palette between this one and `other` at fraction `t`: every colour channel-wise, the
    // shadows element by element, a shadow missing on one side fading in or out. Without
    // `other`, this palette.
    SpColors lerp(const SpColors* other, double t) const;

    bool operator==(const SpColors&) const = default;
};

// A colour of the palette by the name views use for it.
struct SpColorName {
    QStringView name;
    QRgb SpColors::*member;
};

// Every colour of the palette, in palette order.
const std::array<SpColorName, 24>& spColorNames();

// The channel-wise interpolation of two ARGB colours.
QRgb lerpRgb(QRgb from, QRgb to, double t);

}  // namespace nembra
