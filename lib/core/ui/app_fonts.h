#pragma once

#include <QStringList>

namespace nembra {

// Adds the application's fonts to the font database: Plus Jakarta Sans from the application's
// resources, Inter, JetBrains Mono and the Material icons from the system's font folders.
// Answers the files that could not be loaded (the platform's default font then serves).
QStringList loadAppFonts();

}  // namespace nembra
