#pragma once

#include <QStringView>

namespace nembra {

// True for a colleague's extension: 3 to 5 ASCII digits once blanks, parentheses, dots and
// dashes are taken out ("12-34", "(555)").
bool isInternalExtension(QStringView number);

}  // namespace nembra
