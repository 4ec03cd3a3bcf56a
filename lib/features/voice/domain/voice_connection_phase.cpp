/*
 * Turns a connection phase into display text by using the enum value as an index into one of two
 * tables.
 */
#include "lib/features/voice/domain/voice_connection_phase.h"

#include <QStringView>
#include <array>

namespace nembra {
namespace {

// Both tables are indexed by the member's position.
constexpr std::array<QStringView, 7> kLabels{
    u"Not configured", u"Connecting", u"Registered",          u"Reconnecting",
    u"Offline",        u"Suspended",  u"Registration failed",
};

// Differs from kLabels at position 2, where registered reads "Available".
constexpr std::array<QStringView, 7> kAvailabilityLabels{
    u"Not configured", u"Connecting", u"Available",           u"Reconnecting",
    u"Offline",        u"Suspended",  u"Registration failed",
};

}  // namespace

// at() throws std::out_of_range past the end, so a new phase needs an entry in both tables.
QString label(VoiceConnectionPhase phase) {
    return kLabels.at(static_cast<std::size_t>(phase)).toString();
}

QString availabilityLabel(VoiceConnectionPhase phase) {
    return kAvailabilityLabels.at(static_cast<std::size_t>(phase)).toString();
}

}  // namespace nembra
