/*
 * Maps the appearance setting to its stored name and back by searching one shared table, so a name
 * written by one function is read back by the other as the same setting.
 */
#include "lib/features/softphone/domain/app_appearance.h"

#include <array>

namespace nembra {
namespace {

struct NamedAppearance {
    AppAppearance appearance;
    QStringView name;
};

constexpr std::array kNamedAppearances{
    NamedAppearance{AppAppearance::automatic, u"auto"},
    NamedAppearance{AppAppearance::light, u"light"},
    NamedAppearance{AppAppearance::dark, u"dark"},
};

}  // namespace

QString storageName(AppAppearance appearance) {
    for (const auto& entry : kNamedAppearances) {
        if (entry.appearance == appearance) {
            return entry.name.toString();
        }
    }
    // Reached only by a value outside the table, such as one cast from an integer.
    return QStringLiteral("auto");
}

AppAppearance appAppearanceFromStorageName(QStringView name) {
    for (const auto& entry : kNamedAppearances) {
        if (entry.name == name) {
            return entry.appearance;
        }
    }
    return AppAppearance::automatic;
}

}  // namespace nembra
