/*
 * Looks up a page's title by its enum value, so the table must keep the enum's order and gain an
 * entry with each member.
 */
#include "lib/features/softphone/domain/desktop_section.h"

#include <QStringView>
#include <array>

namespace nembra {
namespace {

// Indexed by the member's position.
constexpr std::array<QStringView, 5> kSectionTitles{
    u"Home", u"Contacts", u"Voicemail", u"Feature Codes", u"Settings",
};

}  // namespace

QString title(DesktopSection section) {
    return kSectionTitles.at(static_cast<std::size_t>(section)).toString();
}

}  // namespace nembra
