#pragma once

#include <QString>
#include <QStringView>

namespace nembra {

// The colour scheme, in the order the appearance selector shows it. `automatic` follows the
// system's light or dark setting; it is stored as "auto" (a C++ keyword, hence the longer name).
enum class AppAppearance { automatic, light, dark };

// The name the local database stores; a missing or unknown stored name reads as automatic.
QString storageName(AppAppearance appearance);
AppAppearance appAppearanceFromStorageName(QStringView name);

}  // namespace nembra
