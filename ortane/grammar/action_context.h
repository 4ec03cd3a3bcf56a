#pragma once

#include <string_view>

#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar_parser.h"

namespace ortane::grammar {

// What a rule action sees: the values of what it matched, the matched text, the parse record.
class ActionContext {
public:
    ActionContext(GrammarParser& parser, int start, GrammarValue& value)
        : parser_(parser), start_(start), value_(value) {}

    // The expression's value: for a sequence the list of its items' values. None for actions
    // attached with onMatch.
    GrammarValue& value() { return value_; }
    // The item values of a sequence.
    GrammarList& items();
    GrammarValue& item(std::size_t i) { return items().at(i); }
    // The matched bytes as UTF-8 text; malformed UTF-8 ends the parse as failed.
    std::string_view text() const;
    int start() const { return start_; }
    ParsedData& data() { return parser_.data(); }
    GrammarParser& parser() { return parser_; }
    bool startedAs(Rule rule) const { return parser_.startRule() == rule; }
    // Ends the whole parse as failed, with `message` as its error (malformed input that no
    // alternative can mend).
    [[noreturn]] void reject(std::string message);

private:
    GrammarParser& parser_;
    int start_;
    GrammarValue& value_;
};

}  // namespace ortane::grammar
