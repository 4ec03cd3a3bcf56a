#pragma once

#include <QString>
#include <QStringView>

namespace nembra {

// The glyph of a Material icon by its name ("phone", "settings"); empty for an unknown name.
QString iconGlyph(QStringView name);

}  // namespace nembra
