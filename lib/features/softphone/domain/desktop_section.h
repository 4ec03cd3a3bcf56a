#pragma once

#include <QString>

namespace nembra {

// The pages of the signed-in desktop shell, in sidebar order.
enum class DesktopSection { home, contacts, voicemail, featureCodes, settings };

// The page title: "Home", "Contacts", "Voicemail", "Feature Codes" or "Settings".
QString title(DesktopSection section);

}  // namespace nembra
