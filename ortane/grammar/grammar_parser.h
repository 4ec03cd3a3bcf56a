#pragma once

#include <array>
#include <bitset>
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
    // Written by rule actions; not cleared between parses. Made on first use: many rules never
    // touch it.
    ParsedData& data() { return *sharedData(); }
    const std::shared_ptr<ParsedData>& sharedData() const {
        if (!data_) {
            data_ = std::make_shared<ParsedData>();
        }
        return data_;
    }
    Rule startRule() const { return start_rule_; }
    // Where the last parse stopped.
    int cursor() const { return cursor_; }

    // The value of a text of decimal digits; 0 for anything else, also when it overflows.
    static std::int64_t parseInt(std::string_view text);

private:
    friend class grammar::ActionContext;
    struct Abort {};  // unwinds a parse that met malformed input

    // One run of the start rule over the text; `reporting` keeps the report of its furthest
    // failure.
    GrammarValue run(std::string_view text, Rule start_rule, bool reporting);

    // Every evaluation below reports success as its result and, when `out` is not null, writes
    // the value into *out; nobody asks for a value nobody reads, so most of a parse builds none.
    // A failed evaluation leaves the cursor where it started and *out as none.
    bool callRule(const grammar::ParseNode& call, GrammarValue* out);
    bool callMemoisedRule(const grammar::ParseNode& call, GrammarValue* out);
    bool callMemoisedRuleAgain(const grammar::ParseNode& call, GrammarValue* out);
    bool runRule(const grammar::ParseNode& call, GrammarValue* out);
    // The same, recording the rule's failure and the token it stands for.
    bool runReportedRule(const grammar::ParseNode& call, GrammarValue* out);
    // Kept apart from callRule, so that the common call carries none of their weight.
    bool replayMemo(const grammar::MemoTable::Entry& entry, GrammarValue* out);
    void storeInMemo(std::size_t slot, int start, bool matched, const GrammarValue* value);
    bool eval(std::uint32_t node_index, GrammarValue* out);
    bool evalNode(const grammar::ParseNode& node, GrammarValue* out);
    bool evalSequence(const grammar::ParseNode& node, GrammarValue* out);
    bool evalSequenceWithValue(const grammar::ParseNode& node, GrammarValue& out);
    bool evalChoice(const grammar::ParseNode& node, GrammarValue* out);
    bool evalOptional(const grammar::ParseNode& node, GrammarValue* out);
    bool evalRepetition(const grammar::ParseNode& node, GrammarValue* out);
    void scanPlainBytes(const grammar::ParseNode& node, const grammar::ParseNode& item,
                        GrammarList* items);
    // Moves past the bytes of run set `run` that follow.
    void skipRun(grammar::RunSetId run);
    bool evalRepeat(const grammar::ParseNode& node, GrammarValue* out);
    bool evalAhead(const grammar::ParseNode& node);
    bool evalAction(const grammar::ParseNode& node, GrammarValue* out);
    // Runs the action of a matched node on the value of what it matched.
    bool runAction(const grammar::ParseNode& node, int start, GrammarValue& value,
                   GrammarValue* out);
    bool evalKeeping(const grammar::ParseNode& node, GrammarValue* out);
    bool matchLiteral(const grammar::ParseNode& node, GrammarValue* out);
    // Matches the current byte.
    bool takeByte(GrammarValue* out) {
        if (out != nullptr) {
            storeByteValue(*out);
        }
        advance(1);
        return true;
    }
    void storeByteValue(GrammarValue& out) const;

    bool admits(const grammar::ParseNode& node) const {
        return node.has(grammar::ParseNode::kNullable) || canBegin(node);
    }
    // Whether the current byte is one a non-empty match of the node can begin with.
    bool canBegin(const grammar::ParseNode& node) const {
        return byte_sets_[node.first].contains(ch_);
    }
    void moveTo(int position) {
        cursor_ = position;
        ch_ = cursor_ < length_ ? static_cast<unsigned char>(input_[cursor_]) : -1;
    }
    void advance(int count) { moveTo(cursor_ + count); }
    bool fail(grammar::ExpectationSetId expected);
    void recordFailure(grammar::ExpectationSetId expected);
    std::string_view textBetween(int start, int end) const {
        return input_.substr(start, end - start);
    }
    // Read by every action that takes its text, so only the first asks findInputIsAscii.
    bool inputIsAscii() {
        if (!input_is_ascii_) {
            findInputIsAscii();
        }
        return *input_is_ascii_;
    }
    void findInputIsAscii();
    [[noreturn]] void abortParse(std::string message);
    void install(std::string_view text);
    void forgetLastParse();

    const grammar::GrammarTables& tables_;
    const grammar::StepTables& step_tables_;
    // The tables' parse nodes (or quiet nodes, as the run reports or not), byte sets, actions and
    // dispatch, read on every step.
    const grammar::ParseNode* nodes_;
    const grammar::CharClass* byte_sets_;
    const std::uint8_t* run_tables_;
    const grammar::Action* actions_;
    const std::uint16_t* dispatch_;
    Options options_;
    mutable std::shared_ptr<ParsedData> data_;
    std::string_view input_;
    std::optional<bool> input_is_ascii_;  // found on first use; then every text is valid UTF-8
    int length_ = 0;
    int cursor_ = 0;
    int ch_ = -1;
    int testing_ = -1;
    int token_ = -1;
    bool success_ = true;
    bool reporting_ = true;  // the failures of this run are recorded
    bool used_ = false;      // a text was installed before
    Rule start_rule_{};
    int failure_pos_ = -1;
    grammar::ExpectedSets expected_;
    std::optional<GrammarParserError> abort_error_;
    // What actions see as the value of items whose values are not built: always none.
    GrammarValue unbuilt_value_;
    // Per rule: whether it was started in this parse, the furthest position it was started at,
    // and whether it was started again at or before that place (only then are its results worth
    // keeping).
    std::bitset<kRuleCount> started_;
    std::array<int, kRuleCount> cache_pos_;
    std::bitset<kRuleCount> cacheable_;
    grammar::MemoTable memo_;
};

}  // namespace ortane
