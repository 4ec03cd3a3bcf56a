#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "ortane/grammar/grammar_parser_error.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/rule_id.h"

namespace ortane {

class GrammarParser;
class Logger;

// The outcome of Grammar::parse. A failed parse is a value, never an exception: check `ok`
// before reading `value`.
class GrammarResult {
public:
    GrammarResult(GrammarValue value) : ok_(true), value_(std::move(value)) {}
    GrammarResult(std::vector<GrammarParserError> errors) : errors_(std::move(errors)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // The start rule's value (texts owned); none after a failure.
    const GrammarValue& value() const& { return value_; }
    // For a caller that keeps the value: it may move it out.
    GrammarValue& value() & { return value_; }
    GrammarValue value() && { return std::move(value_); }
    // The furthest failure of a failed parse; empty after success.
    const std::vector<GrammarParserError>& errors() const { return errors_; }

private:
    friend class Grammar;
    // Builds the value in the result itself, from what `parse` returns; ok stays unset.
    template <typename Parse>
    GrammarResult(std::in_place_t, Parse&& parse) : value_(parse()) {}

    bool ok_ = false;
    GrammarValue value_;
    std::vector<GrammarParserError> errors_;
};

struct GrammarOptions {
    // Receives the debug lines of a failed parse; nothing is written without one.
    Logger* logger = nullptr;
    // The start rule must consume the whole text; by default a matching prefix is enough.
    bool whole_input = false;
};

// The way the SIP stack parses text: a start rule, by name, over the text's UTF-8 bytes.
//
//   auto result = Grammar::parse("sip:alice@example.com", "SIP_URI");
//   if (result) { const URI* uri = result.value().asUri(); ... }
//
// Rejected text, malformed UTF-8 and bad percent escapes all come back as a failed result. An
// unknown rule name is a programming fault and throws TypeError "Invalid rule name: <name>.".
class Grammar {
public:
    static GrammarResult parse(std::string_view text, std::string_view rule_name,
                               const GrammarOptions& options = {});
    static GrammarResult parse(std::string_view text, std::string_view rule_name, Logger* logger) {
        return parse(text, rule_name, GrammarOptions{.logger = logger});
    }
    // The same, for a caller that knows the start rule already.
    static GrammarResult parse(std::string_view text, Rule start_rule,
                               const GrammarOptions& options = {});

private:
    // Marks the outcome of the parse whose value `result` holds: texts owned, or the errors.
    static void finish(GrammarResult& result, const GrammarParser& parser, std::string_view text,
                       std::string_view rule_name, const GrammarOptions& options);
};

}  // namespace ortane
