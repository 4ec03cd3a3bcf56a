/*
 * Hands text to the shared JSON string writer with one fixed style, so callers get the same
 * escaping without choosing options.
 */
#include "tools/json_text/json_text.h"

#include "ortane/base/json_string.h"

namespace ortane::tools {

std::string jsonString(std::string_view text) {
    return ortane::jsonString(text, JsonStringStyle{.short_backspace_and_form_feed = false,
                                                    .escape_delete = true,
                                                    .replace_invalid_utf8 = true});
}

}  // namespace ortane::tools
