#pragma once

#include <QString>

namespace nembra::host {

// How the desktop knows this program: its bus name, the object that answers launches, and the
// launcher entry, whose name must be the bus name for D-Bus activation.
struct DesktopEntry {
    static inline const QString busName = QStringLiteral("com.nembra.Softphone");
    static inline const QString objectPath = QStringLiteral("/com/nembra/Softphone");
    static inline const QString fileName = QStringLiteral("com.nembra.Softphone.desktop");
};

}  // namespace nembra::host
