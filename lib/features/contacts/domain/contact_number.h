#pragma once

#include <QString>
#include <optional>

namespace nembra {

// The canonical form of a phone number used for matching: an internal extension of one to five
// digits as written, or "+" and 7 to 15 digits. "sip:"/"sips:" addresses give their user part;
// "00" and long "011" prefixes become "+", ten digits get "+1". None when the text is no number.
std::optional<QString> normalizeContactNumber(const QString& text);

}  // namespace nembra
