#pragma once

#include <optional>
#include <string_view>

#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/rule_id.h"

namespace ortane {

// The value the grammar's rule gives for the plain forms of the simplest header values, read
// without the grammar interpreter: the number of Content-Length and Max-Forwards, the text of a
// Call-ID, the number and method of a CSeq. None for any other rule or form; the caller then
// asks the grammar, which also decides every value that does not parse.
std::optional<GrammarValue> scanPlainValue(std::string_view value, Rule rule);

}  // namespace ortane
