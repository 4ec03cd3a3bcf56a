#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlPropertyMap>
#include <QVariantList>

#include "lib/core/ui/sp_colors.h"

namespace nembra {

class AppLog;

// The active palette as views see it: every named colour in `colors`, the card shadow, the
// text roles and the fonts. A change of appearance moves from the current palette to the new
// one through `progress` (0 to 1), which the root view animates; every step notifies
// `paletteChanged`, so that followers see the interpolated palettes and then the target.
class SpTheme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlPropertyMap* colors READ colors CONSTANT)
    Q_PROPERTY(QVariantList shadow READ shadow NOTIFY paletteChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY paletteChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(int tooltipDelay READ tooltipDelay CONSTANT)
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QString signInFamily READ signInFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont labelLarge READ labelLarge CONSTANT)

public:
    // Starts on the dark palette, as the window does before the user's choice is known.
    explicit SpTheme(bool reducedMotion = false, QObject* parent = nullptr);

    const SpColors& palette() const { return current_; }
    const SpColors& target() const { return to_; }
    bool isDark() const { return to_ == SpColors::dark(); }

    // Shows `target` at once.
    void setPalette(const SpColors& target);
    // Moves towards `target` from the palette on show; with reduced motion, at once. Nothing
    // happens when `target` is already the goal.
    void changeTo(const SpColors& target);

    double progress() const { return progress_; }
    void setProgress(double progress);

    QQmlPropertyMap* colors() { return &colors_; }
    QVariantList shadow() const;
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool reducedMotion);
    // The named colour of the palette on show ("coral"); invalid for an unknown name.
    QColor color(const QString& name) const;
    static int tooltipDelay() { return 500; }
    static QString textFamily();
    static QString monoFamily();
    static QString signInFamily();
    static QString iconFamily();
    QFont headlineMedium() const;
    QFont titleLarge() const;
    QFont titleMedium() const;
    QFont bodyMedium() const;
    QFont labelLarge() const;

    // The monospaced face for numbers, durations and codes.
    Q_INVOKABLE QFont mono(double size = 12, int weight = 400, double letterSpacing = 0) const;
    // `color` at `alpha` (0..1), for soft fills that views derive from a palette colour.
    Q_INVOKABLE QColor alpha(const QColor& color, double alpha) const;
    // Menu items: `primarySoft` when selected, `surface3` when hovered or focused, else none;
    // text and icon in `primaryInk` when selected, else `text2`.
    Q_INVOKABLE QColor menuItemBackground(bool selected, bool highlighted) const;
    Q_INVOKABLE QColor menuItemForeground(bool selected) const;
    // The address of a single-colour vector image of the resources ("Nembra/Auth/images/x.svg")
    // drawn in `color`.
    Q_INVOKABLE QString tinted(const QString& resource, const QColor& color) const;
    // The glyph of a Material icon ("phone"), drawn in `iconFamily`.
    Q_INVOKABLE QString icon(const QString& name) const;

    // Whether the environment (NEMBRA_REDUCED_MOTION=1) or, given the log, the troubleshooting
    // settings file ("reducedMotion": true) asks for no animations.
    static bool reducedMotionRequested(const AppLog* log = nullptr);

signals:
    void paletteChanged();
    void progressChanged();
    void reducedMotionChanged();
    // A new change of palette began at progress 0; the root view runs the animation.
    void transitionStarted();

private:
    void show(const SpColors& palette);

    bool reducedMotion_;
    SpColors from_;
    SpColors to_;
    SpColors current_;
    double progress_ = 1;
    QQmlPropertyMap colors_;
};

}  // namespace nembra
