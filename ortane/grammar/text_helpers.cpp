#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

namespace {

void appendTexts(const GrammarValue& value, std::string& out) {
    if (auto text = value.asText()) {
        out += *text;
    } else if (const GrammarList* list = value.asList()) {
        for (const GrammarValue& item : *list) {
            appendTexts(item, out);
        }
    }
}

}  // namespace

std::string joinTexts(const GrammarValue& value) {
    std::string out;
    appendTexts(value, out);
    return out;
}

}  // namespace ortane::grammar
