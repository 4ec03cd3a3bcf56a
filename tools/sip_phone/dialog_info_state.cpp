/*
 * Finds a dialog's state by scanning the text, without an XML parser. A helper locates where the
 * first state element's content begins, and the entry point takes the text up to the next '<',
 * trims it and looks it up in a fixed table.
 */
#include "tools/sip_phone/dialog_info_state.h"

#include <array>

#include "ortane/base/message_text.h"

namespace ortane::tools {

namespace {

constexpr std::array<std::string_view, 5> kDialogStates = {"trying", "proceeding", "early",
                                                           "confirmed", "terminated"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the content of the first <state> element starts ("<state>" or "<state attr=...>", not
// "<states>"); npos when there is none.
std::size_t stateContentStart(std::string_view document) {
    constexpr std::string_view kOpen = "<state";
    // In "<states><state>early" the first hit is followed by 's', so the search resumes one
    // character on and stops at the second.
    for (std::size_t at = document.find(kOpen); at != std::string_view::npos;
         at = document.find(kOpen, at + 1)) {
        const std::size_t next = at + kOpen.size();
        if (next < document.size() && (document[next] == '>' || isSpace(document[next]))) {
            const std::size_t close = document.find('>', next);
            return close == std::string_view::npos ? std::string_view::npos : close + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> firstDialogState(std::string_view dialogInfo) {
    const std::size_t start = stateContentStart(dialogInfo);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = dialogInfo.find('<', start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view text = trimWhiteSpace(dialogInfo.substr(start, end - start));
    for (const std::string_view state : kDialogStates) {
        if (text == state) {
            // The table's own entry is returned, not the slice of the document, so the result
            // stays valid after the document is gone.
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace ortane::tools
