/*
 * Keeps the host's panel in step with the theme by hashing the panel's colours on each palette
 * change and sending them as a map when the hash differs from the last one. One table feeds both
 * the hash and the map, so a colour added there is compared as well as sent.
 */
#include "lib/core/ui/panel_style_sender.h"

#include <QHashFunctions>
#include <array>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/ui/sp_theme.h"

namespace nembra {
namespace {

const std::array<SpColorName, 10> kPanelColors{{
    {u"surface", &SpColors::surface},
    {u"surface2", &SpColors::surface2},
    {u"text", &SpColors::text},
    {u"text2", &SpColors::text2},
    {u"dividerStrong", &SpColors::dividerStrong},
    {u"primary", &SpColors::primary},
    {u"primaryDeep", &SpColors::primaryDeep},
    {u"coralSoft", &SpColors::coralSoft},
    {u"coralInk", &SpColors::coralInk},
    {u"green", &SpColors::green},
}};

}  // namespace

// The first send happens inside the constructor, so the send function must be ready to run by
// then. The theme is held by reference and has to outlive this object.
PanelStyleSender::PanelStyleSender(SpTheme& theme, Send send, AppLog* log, QObject* parent)
    : QObject(parent), theme_(theme), send_(std::move(send)), log_(log) {
    connect(&theme, &SpTheme::paletteChanged, this, &PanelStyleSender::update);
    update();
}

QVariantMap PanelStyleSender::styleOf(const SpColors& palette) {
    QVariantMap style;
    for (const auto& [name, member] : kPanelColors) {
        // An opaque ARGB value does not fit a signed 32-bit integer; as a 64-bit one 0xFF2B96BD
        // stays the positive number 4281046717.
        style.insert(name.toString(), static_cast<qint64>(palette.*member));
    }
    return style;
}

std::size_t PanelStyleSender::signatureOf(const SpColors& palette) {
    std::size_t seed = 0;
    for (const auto& [name, member] : kPanelColors) {
        seed = qHashMulti(seed, palette.*member);
    }
    return seed;
}

void PanelStyleSender::update() {
    const SpColors& palette = theme_.palette();
    const std::size_t signature = signatureOf(palette);
    // The signature starts out empty, so the first call sends whatever the palette holds.
    if (lastSignature_ == signature) {
        return;
    }
    // Stored before the send, so a refused palette is not repeated or logged again until one of
    // these colours changes.
    lastSignature_ = signature;
    if (!send_(styleOf(palette)) && log_ != nullptr) {
        log_->write(LogSeverity::warning, LogSource::app,
                    QStringLiteral("Native theme update unavailable"),
                    {.error = QStringLiteral("the incoming-call panel did not take the style"),
                     .operation = QStringLiteral("nativeTheme")});
    }
}

}  // namespace nembra
