/*
 * Registers a fixed list of font files with Qt one after another and collects the paths that Qt
 * refuses. A failure does not stop the loop, so the remaining fonts are still added.
 */
#include "lib/core/ui/app_fonts.h"

#include <QFontDatabase>
#include <QString>
#include <array>

namespace nembra {
namespace {

// Paths starting with ":/" are read from the Qt resources built into the program; the others are
// absolute paths, so they load only where those files are installed.
constexpr std::array kFontFiles{
    ":/Nembra/Ui/fonts/PlusJakartaSans_400Regular.ttf",
    ":/Nembra/Ui/fonts/PlusJakartaSans_500Medium.ttf",
    ":/Nembra/Ui/fonts/PlusJakartaSans_600SemiBold.ttf",
    ":/Nembra/Ui/fonts/PlusJakartaSans_700Bold.ttf",
    ":/Nembra/Ui/fonts/PlusJakartaSans_800ExtraBold.ttf",
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/opentype/inter/Inter-ExtraBold.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-ExtraBold.ttf",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};

}  // namespace

QStringList loadAppFonts() {
    QStringList missing;
    for (const char* file : kFontFiles) {
        const QString path = QString::fromLatin1(file);
        // A successful call returns the font's id, which can be 0, so only a negative result
        // counts as a failure.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            missing.append(path);
        }
    }
    return missing;
}

}  // namespace nembra
