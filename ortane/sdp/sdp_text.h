#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ortane/base/result.h"
#include "ortane/sdp/description.h"

namespace ortane::sdp {

// Why a text is no session description: the 1-based number of the offending line and what is
// wrong with it.
struct ParseError {
    std::size_t line = 0;
    std::string message;

    // "line <n>: <message>"
    std::string toString() const;
};

// A description read from text, or why the text is none.
using ParseResult = Result<Description, ParseError>;
// The text of a description after a change, or why the original could not be read.
using EditResult = Result<std::string, ParseError>;

// Reads a session description. Lines may end with CRLF or LF; blank lines are skipped. The text
// must start with a "v=" line, every line must be "<letter>=<value>" without a stray CR or NUL,
// and every m= and c= line must have its fields; other lines are kept as written without further
// checks. An empty text gives an empty description.
ParseResult parse(std::string_view text);

// The description as text, every line ending with CRLF. A description parsed from CRLF text
// without blank lines is written back byte for byte.
std::string write(const Description& description);

}  // namespace ortane::sdp
