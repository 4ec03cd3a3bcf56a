#pragma once

#include <QString>

namespace nembra {

// Up to two upper-case initials of a person's name: the first character of the first two words,
// "?" when the name has no words. A character here is what a reader sees as one (an emoji with
// its modifiers, a letter with its accents).
QString initialsOf(const QString& name);

}  // namespace nembra
