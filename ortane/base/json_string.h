#pragma once

#include <string>
#include <string_view>

namespace ortane {

// What a JSON string escapes beyond quotes, backslashes and control characters, which it always
// escapes.
struct JsonStringStyle {
    // Backspace and form feed as "\b" and "\f"; otherwise as "\u0008" and "\u000c".
    bool short_backspace_and_form_feed = true;
    // DEL (0x7F) as "\u007f"; otherwise as it is.
    bool escape_delete = false;
    // Each byte that does not belong to well-formed UTF-8 becomes U+FFFD, so that the output is
    // valid JSON whatever the input; otherwise bytes of 0x80 and above are copied as they are.
    bool replace_invalid_utf8 = false;
};

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text, const JsonStringStyle& style = {});
// The same without the quotes, appended to `out`.
void appendJsonStringContent(std::string& out, std::string_view text,
                             const JsonStringStyle& style = {});

}  // namespace ortane
