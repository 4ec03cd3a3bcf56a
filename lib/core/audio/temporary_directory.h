#pragma once

#include <QString>

namespace nembra {

// Where the app keeps short-lived files of its own: the user's runtime folder
// ($XDG_RUNTIME_DIR, private to the user) when it exists, else the system's temporary folder.
QString privateTemporaryDirectory();

}  // namespace nembra
