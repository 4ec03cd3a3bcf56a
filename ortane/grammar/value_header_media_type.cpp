#include "ortane/grammar/value_header_media_type.h"

#include "ortane/base/message_text.h"
#include "ortane/base/text.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane {

std::optional<std::string> mediaTypeOf(std::string_view content_type) {
    std::string_view value = trimLinearWhiteSpace(content_type);
    GrammarParser parser({.whole_input = true});
    parser.parse(value, "Content_Type");
    if (!parser.success()) {
        return std::nullopt;
    }
    // Neither type nor subtype can hold ';', '/' or white space, so the grammar's match splits
    // cleanly at the first of them.
    std::string_view essence = value.substr(0, value.find(';'));
    std::size_t slash = essence.find('/');
    std::string type = lowerCaseAscii(trimLinearWhiteSpace(essence.substr(0, slash)));
    std::string subtype = lowerCaseAscii(trimLinearWhiteSpace(essence.substr(slash + 1)));
    return type + "/" + subtype;
}

bool hasMediaType(std::string_view content_type, std::string_view type_and_subtype) {
    std::optional<std::string> essence = mediaTypeOf(content_type);
    return essence && *essence == lowerCaseAscii(type_and_subtype);
}

}  // namespace ortane
