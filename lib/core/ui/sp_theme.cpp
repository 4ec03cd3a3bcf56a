/*
 * Keeps the palette on show and moves it from one palette to another. changeTo sets the two ends
 * and announces a transition, and whoever animates it feeds setProgress, which blends the ends.
 * Each new palette goes through show, which updates both current_ and the colour map before
 * paletteChanged. Fonts, shadow and menu colours are computed from current_ on request.
 */
#include "lib/core/ui/sp_theme.h"

#include <QColor>
#include <QVariantMap>
#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/ui/sp_icons.h"
#include "lib/core/ui/sp_text_style.h"

namespace nembra {

SpTheme::SpTheme(bool reducedMotion, QObject* parent)
    : QObject(parent),
      reducedMotion_(reducedMotion),
      from_(SpColors::dark()),
      to_(SpColors::dark()),
      current_(SpColors::dark()) {
    // Fills the colour map, so that bindings find every named colour before a palette is first
    // chosen.
    show(current_);
}

void SpTheme::setPalette(const SpColors& target) {
    // Both ends become the target, so isDark, which reads to_, agrees with the palette shown.
    from_ = target;
    to_ = target;
    progress_ = 1;
    Q_EMIT progressChanged();
    show(target);
}

void SpTheme::changeTo(const SpColors& target) {
    // Compares with the goal, not the palette on show: repeating a request midway lets the running
    // transition go on.
    if (target == to_) {
        return;
    }
    if (reducedMotion_) {
        setPalette(target);
        return;
    }
    // Starting from the colours on show lets a reversal halfway continue from the blend without a
    // jump.
    from_ = current_;
    to_ = target;
    progress_ = 0;
    Q_EMIT progressChanged();
    Q_EMIT transitionStarted();
}

void SpTheme::setProgress(double progress) {
    // An animation that overshoots to 1.2 is held at 1, and a repeated 1 then notifies nobody.
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    Q_EMIT progressChanged();
    // The end takes the target itself rather than a blend, so no rounding is left in the final
    // colours.
    show(progress_ >= 1 ? to_ : from_.lerp(&to_, progress_));
}

void SpTheme::setReducedMotion(bool reducedMotion) {
    if (reducedMotion == reducedMotion_) {
        return;
    }
    reducedMotion_ = reducedMotion;
    Q_EMIT reducedMotionChanged();
}

QColor SpTheme::color(const QString& name) const {
    return colors_.value(name).value<QColor>();
}

void SpTheme::show(const SpColors& palette) {
    // Set before the map, because an insert can wake bindings that read current_ through this
    // class.
    current_ = palette;
    for (const auto& [name, member] : spColorNames()) {
        colors_.insert(name.toString(), QColor::fromRgba(palette.*member));
    }
    Q_EMIT paletteChanged();
}

QVariantList SpTheme::shadow() const {
    QVariantList result;
    for (const SpShadow& shadow : current_.shadow) {
        result.append(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(shadow.color)},
                                  {QStringLiteral("x"), shadow.offset.x()},
                                  {QStringLiteral("y"), shadow.offset.y()},
                                  {QStringLiteral("blur"), shadow.blurRadius},
                                  {QStringLiteral("spread"), shadow.spreadRadius}});
    }
    return result;
}

QString SpTheme::textFamily() {
    return QString::fromLatin1(kTextFamily);
}

QString SpTheme::monoFamily() {
    return QString::fromLatin1(kMonoFamily);
}

QString SpTheme::signInFamily() {
    return QString::fromLatin1(kSignInFamily);
}

QString SpTheme::iconFamily() {
    return QString::fromLatin1(kIconFamily);
}

QFont SpTheme::headlineMedium() const {
    return textRole(current_, SpTextRole::headlineMedium).font();
}

QFont SpTheme::titleLarge() const {
    return textRole(current_, SpTextRole::titleLarge).font();
}

QFont SpTheme::titleMedium() const {
    return textRole(current_, SpTextRole::titleMedium).font();
}

QFont SpTheme::bodyMedium() const {
    return textRole(current_, SpTextRole::bodyMedium).font();
}

QFont SpTheme::labelLarge() const {
    return textRole(current_, SpTextRole::labelLarge).font();
}

QFont SpTheme::mono(double size, int weight, double letterSpacing) const {
    return monoStyle(current_,
                     {.fontSize = size, .fontWeight = weight, .letterSpacing = letterSpacing})
        .font();
}

QColor SpTheme::alpha(const QColor& color, double alpha) const {
    QColor result = color;
    // The given alpha replaces the colour's own and is not multiplied with it: a half-transparent
    // colour at 0.1 ends at 0.1.
    result.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return result;
}

QColor SpTheme::menuItemBackground(bool selected, bool highlighted) const {
    // Selection is tested first, so a selected item keeps its fill while hovered.
    if (selected) {
        return QColor::fromRgba(current_.primarySoft);
    }
    return highlighted ? QColor::fromRgba(current_.surface3) : QColor(Qt::transparent);
}

QColor SpTheme::menuItemForeground(bool selected) const {
    return QColor::fromRgba(selected ? current_.primaryInk : current_.text2);
}

QString SpTheme::tinted(const QString& resource, const QColor& color) const {
    return QStringLiteral("image://tinted/") + color.name(QColor::HexRgb).mid(1) + u'/' + resource;
}

QString SpTheme::icon(const QString& name) const {
    return iconGlyph(name);
}

bool SpTheme::reducedMotionRequested(const AppLog* log) {
    return qEnvironmentVariableIntValue("NEMBRA_REDUCED_MOTION") == 1 ||
           (log != nullptr && log->reducedMotion());
}

}  // namespace nembra
