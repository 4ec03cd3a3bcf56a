#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ortane/grammar/expected_sets.h"
#include "ortane/grammar/expression.h"
#include "ortane/grammar/parse_node.h"
#include "ortane/grammar/rule_id.h"

namespace ortane::grammar {

class GrammarBuilder;

// One expression of a rule body, flattened for the parser, with what was derived for it.
struct CompiledNode {
    ExprKind kind = ExprKind::sequence;
    unsigned char low = 0;
    unsigned char high = 0;
    bool ignore_case = false;
    bool nullable = false;  // can match the empty text
    // Where the current byte cannot begin it, it matches the empty text and does nothing else.
    bool quiet_when_absent = false;
    // A repetition whose item matches any byte of `first` as just that byte: it skips a run of
    // such bytes and does nothing else.
    bool plain_run = false;
    // A non-empty match is one byte of `first` followed by as many bytes of `run_bytes` as
    // follow, and nothing else happens: a plain run, a plain byte then a plain run, or a call of
    // a rule without a memo whose body is such.
    bool plain_span = false;
    CharClass run_bytes;
    ItemValues item_values = ItemValues::read;  // action: what it does with its item's value
    Rule rule{};
    int min = 0;
    int max = 0;
    std::uint32_t literal = 0;      // literal: index into the literal table
    std::uint32_t first_child = 0;  // children: a run in the child index list
    std::uint32_t child_count = 0;
    std::uint32_t dispatch = 0;     // choice: index into the dispatch tables
    ExpectationSetId expected = 0;  // names reported when this node fails
    CharClass first;                // bytes a non-empty match can begin with
    CharClass plain_bytes;          // bytes it matches as just that byte, doing nothing else
    Action action = nullptr;
    std::vector<DataField> kept_fields;
};

// The alternatives of one choice, by current byte: byte b (0-255) or the end of input (256)
// selects a group, and a group lists the alternatives worth trying, in written order.
struct DispatchTable {
    std::array<std::uint8_t, 257> group_of{};
    std::vector<std::vector<std::uint16_t>> groups;
};

struct CompiledRule {
    std::string_view name;
    std::string_view alias;
    int token_index = -1;  // index among the token rules, -1 for other rules
    bool memo = false;
    bool named = true;
    std::uint32_t body = 0;        // its body among the compiled nodes
    std::uint32_t parse_body = 0;  // the same among the parse nodes
    ExpectationSetId expected = 0;
};

struct Literal {
    std::string text;
    bool ignore_case = false;
    // Bytes of input match when, each or-ed with its case bit (0x20 where a letter may come in
    // either case, else 0), they equal `matched`: the text, with ASCII letters lower-cased when
    // case is ignored.
    std::string case_bits;
    std::string matched;
    // The same for a text of at most eight bytes, as one word read from the input: its first
    // eight bytes or-ed with case_word and masked with size_mask equal matched_word.
    std::uint64_t case_word = 0;
    std::uint64_t matched_word = 0;
    std::uint64_t size_mask = 0;

    // Whether the text matches at `at`, where at least its size in bytes can be read.
    bool matchesAt(const char* at) const {
        for (std::size_t i = 0; i < matched.size(); ++i) {
            if ((static_cast<unsigned char>(at[i]) | static_cast<unsigned char>(case_bits[i])) !=
                static_cast<unsigned char>(matched[i])) {
                return false;
            }
        }
        return true;
    }
    // The same for a text of at most eight bytes, where eight bytes can be read at `at`.
    bool matchesWordAt(const char* at) const {
        std::uint64_t have = 0;
        std::memcpy(&have, at, sizeof have);
        return ((have | case_word) & size_mask) == matched_word;
    }
};

// Where the tables a parser reads on every step begin, side by side, so that a new parser takes
// them from one place.
struct StepTables {
    // The parse nodes: the children of a node follow one another from its first_child on.
    const ParseNode* nodes = nullptr;
    // The same for a parse that reports no failure: there a call of a rule without a memo does
    // nothing but evaluate the body, so it is replaced by the body's own node.
    const ParseNode* quiet_nodes = nullptr;
    // The byte sets the nodes refer to by index.
    const CharClass* byte_sets = nullptr;
    // The sets the parser skips runs of, each as a table of 256 entries, non-zero for the
    // members: the table of run set r starts at r * 256. Run set 0 is the empty set.
    const std::uint8_t* run_tables = nullptr;
    const Action* actions = nullptr;
    // The dispatch tables packed for the parser (see packDispatch in the .cpp): a choice node's
    // table is the start of its block.
    const std::uint16_t* dispatch = nullptr;
};

// The tables the parser runs on, derived once from the rule definitions: flattened expressions,
// first-byte sets, dispatch tables, the literal table, the expectation sets and the rule-name
// table. Immutable once built.
class GrammarTables {
public:
    explicit GrammarTables(const GrammarBuilder& grammar);
    // The step tables point into the tables themselves.
    GrammarTables(const GrammarTables&) = delete;
    GrammarTables& operator=(const GrammarTables&) = delete;

    const StepTables& stepTables() const { return step_tables_; }
    // A call of the rule, as a rule node of a body would make it.
    const ParseNode& ruleCall(Rule id) const { return rule_calls_[index(id)]; }
    const std::vector<DataField>& keptFields(const ParseNode& node) const {
        return kept_fields_[node.table];
    }
    const Literal& literal(std::uint32_t index) const { return literals_[index]; }
    const std::vector<Literal>& literals() const { return literals_; }

    // The rule started by `name`; none for a name outside the rule-name table.
    std::optional<Rule> findRule(std::string_view name) const;
    std::size_t namedRuleCount() const { return rule_by_name_.size(); }

    std::span<const std::string> expectationNames(ExpectationSetId set) const {
        return expectation_sets_[set];
    }
    static constexpr ExpectationSetId kEmptySet = 0;
    // The unexpected marker: a single empty name that turns an error into "Unexpected ...".
    static constexpr ExpectationSetId kUnexpectedMarker = 1;
    ExpectationSetId tokenAliasSet(int token_index) const { return token_alias_sets_[token_index]; }
    ExpectationSetId endOfInputSet() const { return end_of_input_set_; }

    // The names of the alternatives a rule whose body is a choice tries for `byte` (-1: end of
    // input), in order: a called rule by its name, a literal by its text.
    std::vector<std::string> alternativesFor(Rule id, int byte) const;

private:
    class Compiler;

    StepTables step_tables_;
    std::vector<CompiledNode> nodes_;
    std::vector<ParseNode> parse_nodes_;  // nodes_ for the parser, laid out by parent
    std::vector<ParseNode> quiet_parse_nodes_;
    std::vector<CharClass> byte_sets_;  // each distinct set once; index 0 is the empty set
    std::vector<CharClass> run_sets_;   // each distinct run set once; index 0 is the empty set
    std::vector<std::uint8_t> run_tables_;
    std::array<ParseNode, kRuleCount> rule_calls_{};
    std::vector<std::vector<DataField>> kept_fields_;
    std::vector<Action> actions_;  // each distinct action once
    std::vector<std::uint16_t> packed_dispatch_;
    std::vector<std::uint32_t> child_index_;
    std::array<CompiledRule, kRuleCount> rules_{};
    std::vector<DispatchTable> dispatch_;
    std::vector<Literal> literals_;
    std::vector<std::vector<std::string>> expectation_sets_;
    std::vector<ExpectationSetId> token_alias_sets_;
    ExpectationSetId end_of_input_set_ = 0;
    std::unordered_map<std::string_view, Rule> rule_by_name_;
};

// The SIP grammar's tables, built on first use and shared read-only by every parser.
const GrammarTables& sipGrammarTables();

// The text of one byte as the matchers give it: the character whose code is the byte, in UTF-8
// (a byte of 0xE9 gives U+00E9; nothing is decoded).
std::string_view oneCharText(unsigned char byte);

}  // namespace ortane::grammar
