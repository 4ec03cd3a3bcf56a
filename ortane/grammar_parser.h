#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/grammar/grammar_parser_error.h"
#include "ortane/grammar/grammar_tables.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/memo_table.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/rule_id.h"

namespace ortane {

namespace grammar {
class ActionContext;
}

// The table-driven parser of the SIP grammar: parsing-expression semantics (ordered choice,
// greedy repetition that never gives back) over the UTF-8 bytes of a text, with first-byte
// dispatch, a per-rule memo and a report of the furthest failure. One parser serves one text at
// a time; the input is borrowed, not copied, so it must outlive the parse and the values read
// from it (see GrammarValue::detached).
class GrammarParser {
public:
    struct Options {
        bool memo = true;          // off: every rule runs in full each time (same results)
        bool whole_input = false;  // the start rule must consume the whole text
    };

    GrammarParser() : GrammarParser(Options{}) {}
    explicit GrammarParser(Options options);

    // Runs the named start rule on `text` and returns its value; read `success` for the outcome.
    // A rule that matches a prefix succeeds unless whole_input is set. Throws TypeError
    // "Invalid rule name: <name>." for a name outside the rule-name table.
    GrammarValue parse(std::string_view text, std::string_view rule_name);
    GrammarValue parse(std::string_view text, Rule start_rule);

    bool success() const { return success_; }
    // The furthest failure of the last parse; empty after success.
    std::vector<GrammarParserError> errors() const;
    // Written by rule actions; not cleared between parses.
    ParsedData& data() { return *data_; }
    const std::shared_ptr<ParsedData>& sharedData() const { return data_; }
    Rule startRule() const { return start_rule_; }
    // Where the last parse stopped.
    int cursor() const { return cursor_; }

    // The value of a text of decimal digits; 0 for anything else, also when it overflows.
    static std::int64_t parseInt(std::string_view text);

private:
    friend class grammar::ActionContext;
    struct Abort {};  // unwinds a parse that met malformed input

    GrammarValue callRule(Rule rule);
    GrammarValue runRule(Rule rule, const grammar::CompiledRule& info);
    GrammarValue eval(std::uint32_t node_index);
    GrammarValue evalSequence(const grammar::CompiledNode& node);
    GrammarValue evalChoice(const grammar::CompiledNode& node);
    GrammarValue evalOptional(const grammar::CompiledNode& node);
    GrammarValue evalRepetition(const grammar::CompiledNode& node);
    GrammarValue scanBytes(const grammar::CompiledNode& node, const grammar::CompiledNode& item);
    GrammarValue evalRepeat(const grammar::CompiledNode& node);
    GrammarValue evalAhead(const grammar::CompiledNode& node);
    GrammarValue evalAction(const grammar::CompiledNode& node);
    GrammarValue evalKeeping(const grammar::CompiledNode& node);
    GrammarValue matchByte(const grammar::CompiledNode& node);
    GrammarValue matchLiteral(const grammar::CompiledNode& node);
    GrammarValue matchClass(const grammar::CompiledNode& node, bool in_class);

    bool admits(const grammar::CompiledNode& node) const {
        return node.nullable || node.first.contains(ch_);
    }
    void moveTo(int position);
    void advance(int count) { moveTo(cursor_ + count); }
    GrammarValue fail(grammar::ExpectationSetId expected);
    void recordFailure(grammar::ExpectationSetId expected);
    std::string_view textBetween(int start, int end) const;
    [[noreturn]] void abortParse(std::string message);
    void install(std::string_view text);
    void reset();

    const grammar::GrammarTables& tables_;
    Options options_;
    std::shared_ptr<ParsedData> data_ = std::make_shared<ParsedData>();
    std::string_view input_;
    int length_ = 0;
    int cursor_ = 0;
    int ch_ = -1;
    int testing_ = -1;
    int token_ = -1;
    int token_start_ = -1;
    bool success_ = true;
    Rule start_rule_{};
    int failure_pos_ = -1;
    std::vector<grammar::ExpectationSetId> expected_;
    std::optional<GrammarParserError> abort_error_;
    std::vector<int> cache_pos_;
    std::vector<bool> cacheable_;
    grammar::MemoTable memo_;
};

}  // namespace ortane
