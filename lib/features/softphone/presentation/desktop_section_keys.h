#pragma once

#include <QString>
#include <optional>

#include "lib/features/softphone/domain/desktop_section.h"

namespace nembra {

// A section's view identifier: "home", "contacts", "voicemail", "feature-codes", "settings".
QString sectionKey(DesktopSection section);
std::optional<DesktopSection> sectionFromKey(const QString& key);

}  // namespace nembra
