/*
 * Maps each desktop section to its view key and back; the strings are written only in the switch,
 * and the reverse lookup runs that switch over the section list.
 */
#include "lib/features/softphone/presentation/desktop_section_keys.h"

#include <array>

namespace nembra {
namespace {

// A section left out of this list would still get a key, but that key could not be turned back
// into the section.
constexpr std::array<DesktopSection, 5> kSections{
    DesktopSection::home, DesktopSection::contacts, DesktopSection::voicemail,
    DesktopSection::featureCodes, DesktopSection::settings};

}  // namespace

QString sectionKey(DesktopSection section) {
    switch (section) {
        case DesktopSection::home:
            return QStringLiteral("home");
        case DesktopSection::contacts:
            return QStringLiteral("contacts");
        case DesktopSection::voicemail:
            return QStringLiteral("voicemail");
        case DesktopSection::featureCodes:
            return QStringLiteral("feature-codes");
        case DesktopSection::settings:
            return QStringLiteral("settings");
    }
    return {};
}

// The match is exact: "feature-codes" gives the section, while "featureCodes" gives nullopt.
std::optional<DesktopSection> sectionFromKey(const QString& key) {
    for (DesktopSection section : kSections) {
        if (sectionKey(section) == key) {
            return section;
        }
    }
    return std::nullopt;
}

}  // namespace nembra
