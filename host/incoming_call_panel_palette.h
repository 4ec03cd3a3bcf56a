#pragma once

#include <QColor>
#include <QtGlobal>
#include <optional>

#include "lib/core/platform/channel_value.h"

namespace nembra::host {

// The ten colours of the incoming-call panel, each a 32-bit ARGB number. `dark` is the built-in
// palette; the App library sends its own with "updateStyle".
struct IncomingCallPanelPalette {
    quint32 surface;        // panel background
    quint32 surface2;       // dismiss button background
    quint32 text;           // caller name
    quint32 text2;          // caller number, dismiss symbol
    quint32 dividerStrong;  // panel border
    quint32 primary;        // status dot
    quint32 primaryDeep;    // "INCOMING CALL"
    quint32 coralSoft;      // Decline background
    quint32 coralInk;       // Decline title and symbol
    quint32 green;          // Answer background (its title and symbol are white)

    static IncomingCallPanelPalette dark();

    // A palette from a map of all ten colour names to numbers (the low 32 bits of each are
    // used); nothing when a name is missing or a value is no number.
    static std::optional<IncomingCallPanelPalette> fromChannelValue(const ChannelValue& value);

    static QColor color(quint32 argb) { return QColor::fromRgba(argb); }

    bool operator==(const IncomingCallPanelPalette&) const = default;
};

}  // namespace nembra::host
