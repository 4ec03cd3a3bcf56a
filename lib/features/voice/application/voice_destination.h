#pragma once

#include <QString>

namespace nembra {

// What the user typed or picked, as a dialable SIP user part: ten digits become "+1" and the
// digits, eleven starting with 1 get a "+", "+" keeps its digits, and an extension ("x12",
// "ext 12") is appended as ";ext=12". Feature codes ("*97"), addresses (with "@") and texts
// without digits come back trimmed.
QString normalizeDestination(const QString& destination);

}  // namespace nembra
