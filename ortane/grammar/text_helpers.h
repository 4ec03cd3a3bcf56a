#pragma once

#include <string>
#include <string_view>

#include "ortane/grammar/grammar_value.h"

namespace ortane::grammar {

// The texts of a value laid end to end: a list's items in order (nested lists too), none as
// nothing.
std::string joinTexts(const GrammarValue& value);

}  // namespace ortane::grammar
