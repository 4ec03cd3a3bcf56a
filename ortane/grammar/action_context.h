#pragma once

#include <string_view>

#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane::grammar {

// What a rule action sees: the values of what it matched, the matched text, the parse record.
class ActionContext {
public:
    ActionContext(GrammarParser& parser, int start, GrammarValue& value, bool value_read)
        : parser_(parser), start_(start), value_(value), value_read_(value_read) {}

    // The expression's value: for a sequence the list of its items' values. None for actions
    // attached with onMatch.
    GrammarValue& value() { return value_; }
    // The item values of a sequence.
    GrammarList& items();
    GrammarValue& item(std::size_t i) { return items().at(i); }
    // The matched bytes as UTF-8 text; malformed UTF-8 ends the parse as failed.
    std::string_view text() const {
        std::string_view text = parser_.textBetween(start_, parser_.cursor_);
        if (!parser_.inputIsAscii()) {
            checkUtf8(text);
        }
        return text;
    }
    int start() const { return start_; }
    // Whether anyone reads what the action gives; an action whose value costs something to
    // build may give none when not.
    bool valueRead() const { return value_read_; }
    ParsedData& data() { return parser_.data(); }
    GrammarParser& parser() { return parser_; }
    bool startedAs(Rule rule) const { return parser_.startRule() == rule; }
    // Ends the whole parse as failed, with `message` as its error (malformed input that no
    // alternative can mend).
    [[noreturn]] void reject(std::string message);

private:
    void checkUtf8(std::string_view text) const;

    GrammarParser& parser_;
    int start_;
    GrammarValue& value_;
    bool value_read_;
};

}  // namespace ortane::grammar
