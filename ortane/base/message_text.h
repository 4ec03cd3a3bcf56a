#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ortane {

// Small text operations that reading and writing SIP messages share.

// Without leading and trailing ASCII white space (space, tab, CR, LF, vertical tab, form feed).
std::string_view trimWhiteSpace(std::string_view text);

// Without leading and trailing spaces, tabs, CRs and LFs: the white space of SIP header values
// and bodies.
std::string_view trimLinearWhiteSpace(std::string_view text);

// The byte length of the white-space character `text` starts with (ASCII or one of the Unicode
// space characters in UTF-8), 0 when it starts with none.
std::size_t leadingWhiteSpaceLength(std::string_view text);

// The value of the decimal digits at the start of `text` after optional white space and sign;
// none when there are no digits. Values beyond the 64-bit range saturate.
std::optional<std::int64_t> leadingInteger(std::string_view text);

// Whether `line` is a header line of that name: optional white space, the name in any letter
// case, optional white space, ":". The value is what follows the colon, trimmed.
bool isHeaderLineOf(std::string_view line, std::string_view name);
std::string_view headerLineValue(std::string_view line);

// Whether every byte is ASCII: then the text's UTF-16 length equals its UTF-8 length.
bool isAscii(std::string_view text);

}  // namespace ortane
