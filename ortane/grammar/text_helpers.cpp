/*
 * Walks a grammar value depth first, appending its texts to one shared string; a value that is
 * neither text nor list, such as an integer, adds nothing.
 */
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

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
