#pragma once

#include <QString>
#include <array>

namespace nembra {

// A key of the telephone keypad: what it sends and the letters printed under it.
struct TelephoneKey {
    QString value;
    QString letters;
};

// The twelve keys, three a row, as the dial pad and the DTMF keypad show them.
const std::array<TelephoneKey, 12>& telephoneKeys();

}  // namespace nembra
