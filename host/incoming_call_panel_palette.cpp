/*
 * Turns a channel map of named colours into a palette, all or nothing. kFields pairs each name
 * with a pointer to the member it fills, so one loop in fromChannelValue can look up, convert and
 * store the colours, with lowBits doing the conversion. A colour added to the struct needs a row
 * in that table too, or it keeps its built-in value.
 */
#include "host/incoming_call_panel_palette.h"

#include <array>
#include <cmath>
#include <utility>

namespace nembra::host {
namespace {

using Field = quint32 IncomingCallPanelPalette::*;

// The colour names as the library sends them, in the palette's order.
const std::array<std::pair<QString, Field>, 10> kFields = {{
    {QStringLiteral("surface"), &IncomingCallPanelPalette::surface},
    {QStringLiteral("surface2"), &IncomingCallPanelPalette::surface2},
    {QStringLiteral("text"), &IncomingCallPanelPalette::text},
    {QStringLiteral("text2"), &IncomingCallPanelPalette::text2},
    {QStringLiteral("dividerStrong"), &IncomingCallPanelPalette::dividerStrong},
    {QStringLiteral("primary"), &IncomingCallPanelPalette::primary},
    {QStringLiteral("primaryDeep"), &IncomingCallPanelPalette::primaryDeep},
    {QStringLiteral("coralSoft"), &IncomingCallPanelPalette::coralSoft},
    {QStringLiteral("coralInk"), &IncomingCallPanelPalette::coralInk},
    {QStringLiteral("green"), &IncomingCallPanelPalette::green},
}};

// The low 32 bits of an integer or of a whole-number-sized real; nothing for other values.
std::optional<quint32> lowBits(const ChannelValue& value) {
    if (const auto integer = value.integer()) {
        // The cast wraps modulo 2^32, so a colour sent as a negative number keeps its bits: -1
        // gives 0xFFFFFFFF.
        return static_cast<quint32>(*integer);
    }
    if (const auto real = value.real()) {
        // Beyond this range the conversion to an integer is undefined.
        constexpr double kLimit = 9.2e18;
        if (std::isfinite(*real) && std::fabs(*real) < kLimit) {
            // Goes through qint64 because a direct conversion of a negative real such as -1.0 to
            // quint32 is undefined. The fraction is cut: 255.9 gives 255.
            return static_cast<quint32>(static_cast<qint64>(*real));
        }
    }
    return std::nullopt;
}

}  // namespace

IncomingCallPanelPalette IncomingCallPanelPalette::dark() {
    // Filled by position, in the header's member order; reordering the members there would swap
    // colours without a compile error.
    return {0xFF162329, 0xFF1C2E37, 0xFFF4F8FA, 0xFF9FB3BC, 0xFF314955,
            0xFF2B96BD, 0xFF56B6D8, 0xFF3A1C16, 0xFFFFB29F, 0xFF68BC45};
}

std::optional<IncomingCallPanelPalette> IncomingCallPanelPalette::fromChannelValue(
    const ChannelValue& value) {
    IncomingCallPanelPalette palette = dark();
    for (const auto& [name, field] : kFields) {
        const ChannelValue* entry = value.find(name);
        const auto argb = entry == nullptr ? std::nullopt : lowBits(*entry);
        // Returning here drops the colours already stored in the local palette, so a caller gets
        // no mix of sent and built-in ones.
        if (!argb) {
            return std::nullopt;
        }
        palette.*field = *argb;
    }
    return palette;
}

}  // namespace nembra::host
