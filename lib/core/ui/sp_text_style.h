#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <optional>

#include "lib/core/ui/sp_colors.h"

namespace nembra {

// The font families the application ships.
inline constexpr auto kTextFamily = "Plus Jakarta Sans";
inline constexpr auto kMonoFamily = "JetBrains Mono";
inline constexpr auto kSignInFamily = "Inter";
inline constexpr auto kIconFamily = "Material Icons";

// A text look: family, colour, size in logical pixels, weight (100..900), letter spacing and
// line height (a factor of the size; 0 for the font's own).
struct SpTextStyle {
    QString family;
    QRgb color = 0;
    double size = 0;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 0;

    QFont font() const;
    bool operator==(const SpTextStyle&) const = default;
};

struct MonoStyleOptions {
    std::optional<QRgb> color;
    std::optional<double> fontSize;
    std::optional<int> fontWeight;
    std::optional<double> letterSpacing;
};

// The monospaced look for numbers, durations and codes: "JetBrains Mono", by default in
// `text2` at size 12, weight 400, no letter spacing.
SpTextStyle monoStyle(const SpColors& colors, const MonoStyleOptions& options = {});

// The theme's text roles.
enum class SpTextRole { headlineMedium, titleLarge, titleMedium, bodyMedium, labelLarge };
SpTextStyle textRole(const SpColors& colors, SpTextRole role);

}  // namespace nembra
