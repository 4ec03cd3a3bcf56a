#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "lib/core/ui/sp_colors.h"

namespace nembra {

class AppLog;
class SpTheme;

// Sends the ten palette colours that style the host's incoming-call panel ("updateStyle")
// whenever the active palette changes, interpolated steps of a theme change included; a
// palette equal to the last one sent is not sent again, also when sending it failed.
class PanelStyleSender final : public QObject {
    Q_OBJECT
public:
    // Delivers the map to the host; false when the host could not take it.
    using Send = std::function<bool(const QVariantMap& style)>;

    PanelStyleSender(SpTheme& theme, Send send, AppLog* log = nullptr, QObject* parent = nullptr);

    // The map of "surface", "surface2", "text", "text2", "dividerStrong", "primary",
    // "primaryDeep", "coralSoft", "coralInk" and "green" to their ARGB values.
    static QVariantMap styleOf(const SpColors& palette);
    static std::size_t signatureOf(const SpColors& palette);

    // Sends the palette on show unless it was the last one sent.
    void update();

private:
    SpTheme& theme_;
    Send send_;
    AppLog* log_;
    std::optional<std::size_t> lastSignature_;
};

}  // namespace nembra
