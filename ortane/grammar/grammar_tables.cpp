#include "ortane/grammar/grammar_tables.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

// Flattens the rule definitions into nodes and derives, in order: which nodes can match the
// empty text, the bytes each node can begin with, the names each node reports when it fails and
// the dispatch table of every choice.
class GrammarTables::Compiler {
public:
    Compiler(GrammarTables& tables, const GrammarBuilder& grammar)
        : t_(tables), grammar_(grammar) {}

    void run() {
        t_.expectation_sets_.clear();
        intern({});    // kEmptySet
        intern({""});  // kUnexpectedMarker
        t_.end_of_input_set_ = intern({"end of input"});
        compileRules();
        deriveNullable();
        deriveFirstBytes();
        derivePlainBytes();
        deriveQuietWhenAbsent();
        derivePlainRuns();
        derivePlainSpans();
        deriveExpectations();
        deriveDispatch();
        deriveParseNodes();
        t_.step_tables_ = {t_.parse_nodes_.data(), t_.quiet_parse_nodes_.data(),
                           t_.byte_sets_.data(),   t_.run_tables_.data(),
                           t_.actions_.data(),     t_.packed_dispatch_.data()};
    }

private:
    void compileRules() {
        int token_count = 0;
        for (std::size_t i = 0; i < kRuleCount; ++i) {
            auto id = static_cast<Rule>(i);
            const RuleDefinition& definition = grammar_.definition(id);
            CompiledRule& rule = t_.rules_[i];
            rule.name = ruleName(id);
            if (!definition.body) {
                continue;
            }
            rule.memo = definition.memo;
            rule.named = definition.named;
            rule.alias = definition.alias;
            if (definition.token) {
                rule.token_index = token_count++;
                t_.token_alias_sets_.push_back(intern({std::string(definition.alias)}));
            }
            rule.body = compile(*definition.body);
            if (rule.named) {
                t_.rule_by_name_.emplace(rule.name, id);
            }
        }
        for (const CompiledNode& node : t_.nodes_) {
            if (node.kind == ExprKind::rule && !grammar_.definition(node.rule).body) {
                throw std::logic_error("grammar rule " + std::string(ruleName(node.rule)) +
                                       " is called but not defined");
            }
        }
    }

    std::uint32_t compile(const Expr& expr) {
        const ExprNode& source = expr.node();
        CompiledNode node;
        node.kind = source.kind;
        node.low = source.low;
        node.high = source.high;
        node.ignore_case = source.ignore_case;
        node.rule = source.rule;
        node.min = source.min;
        node.max = source.max;
        node.action = source.action;
        node.kept_fields = source.kept_fields;
        node.item_values = source.item_values;
        if (source.kind == ExprKind::literal) {
            node.literal = literalIndex(source.text, source.ignore_case);
        }
        if (source.kind == ExprKind::byteClass) {
            node.first = source.chars;
        }
        std::vector<std::uint32_t> children;
        for (const Expr& child : source.children) {
            children.push_back(compile(child));
        }
        node.first_child = static_cast<std::uint32_t>(t_.child_index_.size());
        node.child_count = static_cast<std::uint32_t>(children.size());
        t_.child_index_.insert(t_.child_index_.end(), children.begin(), children.end());
        t_.nodes_.push_back(std::move(node));
        return static_cast<std::uint32_t>(t_.nodes_.size() - 1);
    }

    std::uint32_t literalIndex(const std::string& text, bool ignore_case) {
        for (std::size_t i = 0; i < t_.literals_.size(); ++i) {
            if (t_.literals_[i].text == text && t_.literals_[i].ignore_case == ignore_case) {
                return static_cast<std::uint32_t>(i);
            }
        }
        Literal literal{.text = text, .ignore_case = ignore_case, .matched = text};
        for (char& c : literal.matched) {
            if (ignore_case) {
                c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
            }
            literal.case_bits.push_back(ignore_case && c >= 'a' && c <= 'z' ? '\x20' : '\0');
        }
        if (text.size() <= sizeof(std::uint64_t)) {
            literal.case_word = asWord(literal.case_bits);
            literal.matched_word = asWord(literal.matched);
            literal.size_mask = asWord(std::string(text.size(), '\xff'));
        }
        t_.literals_.push_back(std::move(literal));
        return static_cast<std::uint32_t>(t_.literals_.size() - 1);
    }

    // The bytes of `text`, at most eight, as the parser reads them from the input in one word;
    // the rest of the word zero.
    static std::uint64_t asWord(const std::string& text) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data(), text.size());
        return word;
    }

    const CompiledNode& childOf(const CompiledNode& node, std::uint32_t i) const {
        return t_.nodes_[t_.child_index_[node.first_child + i]];
    }
    const CompiledNode& bodyOf(Rule rule) const { return t_.nodes_[t_.rules_[index(rule)].body]; }

    void deriveNullable() {
        deriveUntilStable(&CompiledNode::nullable,
                          [this](const CompiledNode& node) { return nullableOf(node); });
    }

    // Computes the field of every node again and again until no value changes: what holds for a
    // node depends on what holds for the nodes and rules it refers to.
    template <typename Value, typename Compute>
    void deriveUntilStable(Value CompiledNode::*field, Compute compute) {
        for (bool changed = true; changed;) {
            changed = false;
            for (CompiledNode& node : t_.nodes_) {
                Value value = compute(node);
                if (!(value == node.*field)) {
                    node.*field = value;
                    changed = true;
                }
            }
        }
    }

    bool nullableOf(const CompiledNode& node) const {
        switch (node.kind) {
            case ExprKind::byte:
            case ExprKind::range:
            case ExprKind::byteClass:
                return false;
            case ExprKind::literal:
                return t_.literals_[node.literal].text.empty();
            case ExprKind::rule:
                return bodyOf(node.rule).nullable;
            case ExprKind::sequence:
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    if (!childOf(node, i).nullable) {
                        return false;
                    }
                }
                return true;
            case ExprKind::choice:
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    if (childOf(node, i).nullable) {
                        return true;
                    }
                }
                return false;
            case ExprKind::optional:
            case ExprKind::zeroOrMore:
            case ExprKind::ahead:
                return true;
            case ExprKind::repeat:
                return node.min == 0 || childOf(node, 0).nullable;
            case ExprKind::oneOrMore:
            case ExprKind::action:
            case ExprKind::keeping:
                return childOf(node, 0).nullable;
        }
        return false;
    }

    void deriveFirstBytes() {
        deriveUntilStable(&CompiledNode::first,
                          [this](const CompiledNode& node) { return firstOf(node); });
    }

    CharClass firstOf(const CompiledNode& node) const {
        CharClass first;
        switch (node.kind) {
            case ExprKind::byte:
                first.addRange(node.low, node.low);
                break;
            case ExprKind::literal: {
                const Literal& literal = t_.literals_[node.literal];
                if (!literal.text.empty()) {
                    auto byte = static_cast<unsigned char>(literal.text.front());
                    first.addRange(byte, byte);
                    if (literal.ignore_case && std::isalpha(byte)) {
                        first.addRange(std::tolower(byte), std::tolower(byte));
                        first.addRange(std::toupper(byte), std::toupper(byte));
                    }
                }
                break;
            }
            case ExprKind::range:
                first.addRange(node.low, node.high);
                break;
            case ExprKind::byteClass:
                first = node.first;
                break;
            case ExprKind::rule:
                first = bodyOf(node.rule).first;
                break;
            case ExprKind::sequence:
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    first.add(childOf(node, i).first);
                    if (!childOf(node, i).nullable) {
                        break;
                    }
                }
                break;
            case ExprKind::choice:
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    first.add(childOf(node, i).first);
                }
                break;
            case ExprKind::ahead:
                break;
            default:
                first = childOf(node, 0).first;
        }
        return first;
    }

    // The bytes on which a node matches just that one byte and does nothing else: a byte, a
    // range or a class, a rule whose body is such, and a choice whose first alternative tried on
    // the byte is such. The parser takes these bytes without evaluating the node, and a
    // repetition scans over them.
    void derivePlainBytes() {
        deriveUntilStable(&CompiledNode::plain_bytes,
                          [this](const CompiledNode& node) { return plainBytesOf(node); });
    }

    CharClass plainBytesOf(const CompiledNode& node) const {
        switch (node.kind) {
            case ExprKind::byte:
            case ExprKind::range:
            case ExprKind::byteClass:
                return node.first;
            case ExprKind::rule:
                return bodyOf(node.rule).plain_bytes;
            case ExprKind::choice: {
                CharClass plain;
                for (unsigned byte = 0; byte < 256; ++byte) {
                    const CompiledNode* tried = firstAlternativeFor(node, static_cast<int>(byte));
                    if (tried != nullptr && tried->plain_bytes.contains(static_cast<int>(byte))) {
                        plain.addRange(byte, byte);
                    }
                }
                return plain;
            }
            default:
                return {};
        }
    }

    // Nullable nodes that, on a byte outside their first set, match the empty text without an
    // action running or a failure being recorded: an optional or repeated item that is then not
    // tried (or is itself such), a sequence of such, a rule whose body is such, and a choice
    // whose first nullable alternative is such.
    void deriveQuietWhenAbsent() {
        deriveUntilStable(&CompiledNode::quiet_when_absent, [this](const CompiledNode& node) {
            return node.nullable && quietWhenAbsent(node);
        });
    }

    bool quietWhenAbsent(const CompiledNode& node) const {
        switch (node.kind) {
            case ExprKind::optional:
            case ExprKind::zeroOrMore:
            case ExprKind::repeat: {
                const CompiledNode& item = childOf(node, 0);
                return !item.nullable || item.quiet_when_absent;
            }
            case ExprKind::rule:
                return bodyOf(node.rule).quiet_when_absent;
            case ExprKind::sequence:
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    if (!childOf(node, i).quiet_when_absent) {
                        return false;
                    }
                }
                return true;
            case ExprKind::choice: {
                const CompiledNode* tried = firstAlternativeFor(node, -1);
                return tried != nullptr && tried->quiet_when_absent;
            }
            default:
                return false;
        }
    }

    // Repetitions of an item that is a plain byte on every byte it can begin with: they skip a
    // run of those bytes, which the parser does without evaluating them.
    void derivePlainRuns() {
        for (CompiledNode& node : t_.nodes_) {
            if (node.kind != ExprKind::zeroOrMore && node.kind != ExprKind::oneOrMore) {
                continue;
            }
            const CompiledNode& item = childOf(node, 0);
            node.plain_run =
                !item.nullable && !item.first.empty() && item.plain_bytes == item.first;
        }
    }

    // Plain runs, sequences of a node that is a plain byte on every byte it can begin with and a
    // plain run, and calls of rules whose body is such: the parser takes the first byte and skips
    // the run without evaluating them. A memoised rule is left out, since its calls keep the
    // memo's account.
    void derivePlainSpans() {
        for (bool changed = true; changed;) {
            changed = false;
            for (CompiledNode& node : t_.nodes_) {
                std::optional<CharClass> run = spanRunOf(node);
                if (run && !node.plain_span) {
                    node.plain_span = true;
                    node.run_bytes = *run;
                    changed = true;
                }
            }
        }
    }

    // The run bytes of a node that is a plain span; none for other nodes.
    std::optional<CharClass> spanRunOf(const CompiledNode& node) const {
        if (node.plain_run) {
            return node.first;
        }
        if (node.kind == ExprKind::rule) {
            const CompiledNode& body = bodyOf(node.rule);
            if (!body.plain_span || t_.rules_[index(node.rule)].memo) {
                return std::nullopt;
            }
            return body.run_bytes;
        }
        if (node.kind != ExprKind::sequence || node.child_count != 2) {
            return std::nullopt;
        }
        const CompiledNode& head = childOf(node, 0);
        const CompiledNode& run = childOf(node, 1);
        if (head.nullable || head.first.empty() || head.plain_bytes != head.first ||
            run.kind != ExprKind::zeroOrMore || !run.plain_run) {
            return std::nullopt;
        }
        return run.first;
    }

    // The alternative a choice tries first on `byte` (-1: on none of its first bytes), as its
    // dispatch table will have it.
    const CompiledNode* firstAlternativeFor(const CompiledNode& choice, int byte) const {
        for (std::uint32_t i = 0; i < choice.child_count; ++i) {
            const CompiledNode& alternative = childOf(choice, i);
            if (alternative.nullable || alternative.first.contains(byte)) {
                return &alternative;
            }
        }
        return nullptr;
    }

    void deriveExpectations() {
        std::vector<int> rule_sets(kRuleCount, -1);
        std::function<ExpectationSetId(Rule)> rule_set;
        std::function<std::vector<std::string>(const CompiledNode&)> names_of;

        rule_set = [&](Rule rule) -> ExpectationSetId {
            int& known = rule_sets[index(rule)];
            if (known == -2) {
                return kEmptySet;  // called again while its set is being formed
            }
            if (known < 0) {
                known = -2;
                const CompiledNode& body = bodyOf(rule);
                known = body.nullable ? kEmptySet : intern(names_of(body));
            }
            return static_cast<ExpectationSetId>(known);
        };
        names_of = [&](const CompiledNode& node) -> std::vector<std::string> {
            switch (node.kind) {
                case ExprKind::byte:
                    return {std::string(1, static_cast<char>(node.low))};
                case ExprKind::literal:
                    return {t_.literals_[node.literal].text};
                case ExprKind::range:
                case ExprKind::byteClass:
                    return {""};
                case ExprKind::rule: {
                    const CompiledRule& called = t_.rules_[index(node.rule)];
                    if (called.token_index >= 0) {
                        return {std::string(called.alias)};
                    }
                    auto names = t_.expectation_sets_[rule_set(node.rule)];
                    return names;
                }
                case ExprKind::sequence:
                    for (std::uint32_t i = 0; i < node.child_count; ++i) {
                        if (!childOf(node, i).nullable) {
                            return names_of(childOf(node, i));
                        }
                    }
                    return {};
                case ExprKind::choice: {
                    std::vector<std::string> names;
                    for (std::uint32_t i = 0; i < node.child_count; ++i) {
                        auto more = names_of(childOf(node, i));
                        names.insert(names.end(), more.begin(), more.end());
                    }
                    return names;
                }
                case ExprKind::optional:
                case ExprKind::zeroOrMore:
                case ExprKind::ahead:
                    return {};
                case ExprKind::repeat:
                    return node.min == 0 ? std::vector<std::string>{} : names_of(childOf(node, 0));
                default:
                    return names_of(childOf(node, 0));
            }
        };

        for (CompiledNode& node : t_.nodes_) {
            node.expected = intern(names_of(node));
        }
        for (std::size_t i = 0; i < kRuleCount; ++i) {
            if (grammar_.definition(static_cast<Rule>(i)).body) {
                t_.rules_[i].expected = rule_set(static_cast<Rule>(i));
            }
        }
    }

    // A set holding the unexpected marker is the marker alone.
    ExpectationSetId intern(std::vector<std::string> names) {
        if (std::find(names.begin(), names.end(), "") != names.end()) {
            names = {""};
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        auto found = std::find(t_.expectation_sets_.begin(), t_.expectation_sets_.end(), names);
        if (found != t_.expectation_sets_.end()) {
            return static_cast<ExpectationSetId>(found - t_.expectation_sets_.begin());
        }
        t_.expectation_sets_.push_back(std::move(names));
        return static_cast<ExpectationSetId>(t_.expectation_sets_.size() - 1);
    }

    // Bytes are grouped by the alternatives that can begin with them; an alternative that can
    // match the empty text is tried on every byte and at the end of input.
    void deriveDispatch() {
        for (CompiledNode& node : t_.nodes_) {
            if (node.kind != ExprKind::choice) {
                continue;
            }
            DispatchTable table;
            std::map<std::vector<std::uint16_t>, std::uint8_t> group_ids;
            for (int byte = 0; byte <= 256; ++byte) {
                std::vector<std::uint16_t> alternatives;
                for (std::uint32_t i = 0; i < node.child_count; ++i) {
                    const CompiledNode& alternative = childOf(node, i);
                    if (alternative.nullable || (byte < 256 && alternative.first.contains(byte))) {
                        alternatives.push_back(static_cast<std::uint16_t>(i));
                    }
                }
                auto [found, added] =
                    group_ids.emplace(alternatives, static_cast<std::uint8_t>(table.groups.size()));
                if (added) {
                    table.groups.push_back(alternatives);
                }
                table.group_of[byte] = found->second;
            }
            node.dispatch = static_cast<std::uint32_t>(t_.dispatch_.size());
            t_.dispatch_.push_back(std::move(table));
        }
    }

    void deriveParseNodes() {
        t_.byte_sets_.assign(1, CharClass{});
        t_.run_sets_.clear();
        t_.run_tables_.clear();
        runSetId(CharClass{});
        t_.kept_fields_.clear();
        t_.actions_.clear();
        t_.packed_dispatch_.clear();
        layOutParseNodes();
        for (ParseNode& node : t_.parse_nodes_) {
            if (node.kind == ExprKind::rule) {
                describeCall(node);
            }
        }
        for (std::size_t i = 0; i < kRuleCount; ++i) {
            if (grammar_.definition(static_cast<Rule>(i)).body) {
                t_.rule_calls_[i] = callOf(static_cast<Rule>(i));
            }
        }
        deriveQuietParseNodes();
    }

    // A call of a rule without a memo, in a parse that reports no failure, only evaluates the
    // body; a copy of the body's node (whose children are the body's) does the same with one
    // visit less, read from where the call is.
    void deriveQuietParseNodes() {
        t_.quiet_parse_nodes_ = t_.parse_nodes_;
        for (ParseNode& node : t_.quiet_parse_nodes_) {
            // A rule's body may itself be a call; the chain ends, as no rule is its own body.
            for (std::size_t hop = 0; hop < kRuleCount && isPlainCall(node); ++hop) {
                node = t_.parse_nodes_[node.table];
            }
        }
    }

    static bool isPlainCall(const ParseNode& node) {
        return node.kind == ExprKind::rule && !node.has(ParseNode::kMemo);
    }

    // Every node has one parent (or is a rule's body), so the parse nodes can be laid out with
    // the children of each node side by side: a walk over them then needs no child index list.
    // Each rule's nodes are kept together, and the rules it calls follow it, so that a walk
    // through a rule and its callees touches few cache lines.
    void layOutParseNodes() {
        t_.parse_nodes_.clear();
        t_.parse_nodes_.reserve(t_.nodes_.size());
        // The compiled node of each parse node; a node is placed before its children are.
        std::vector<std::uint32_t> compiled_of;
        std::vector<bool> placed(kRuleCount, false);
        for (std::size_t i = 0; i < kRuleCount; ++i) {
            layOutRule(static_cast<Rule>(i), placed, compiled_of);
        }
    }

    void layOutRule(Rule id, std::vector<bool>& placed, std::vector<std::uint32_t>& compiled_of) {
        CompiledRule& rule = t_.rules_[index(id)];
        if (placed[index(id)] || !grammar_.definition(id).body) {
            return;
        }
        placed[index(id)] = true;
        rule.parse_body = place(rule.body, compiled_of);
        std::vector<Rule> called;
        for (std::size_t next = rule.parse_body; next < compiled_of.size(); ++next) {
            const CompiledNode& node = t_.nodes_[compiled_of[next]];
            if (node.kind == ExprKind::rule) {
                called.push_back(node.rule);
            }
            t_.parse_nodes_[next].first_child = static_cast<std::uint32_t>(t_.parse_nodes_.size());
            for (std::uint32_t i = 0; i < node.child_count; ++i) {
                place(t_.child_index_[node.first_child + i], compiled_of);
            }
        }
        for (Rule callee : called) {
            layOutRule(callee, placed, compiled_of);
        }
    }

    // The node through which a parse starts the rule: a rule node as a body would hold it.
    ParseNode callOf(Rule rule) const {
        const ParseNode& body = t_.parse_nodes_[t_.rules_[index(rule)].parse_body];
        ParseNode call;
        call.kind = ExprKind::rule;
        call.rule = rule;
        call.flags = body.flags & ParseNode::kNullable;
        call.first = body.first;
        describeCall(call);
        return call;
    }

    void describeCall(ParseNode& call) const {
        const CompiledRule& called = t_.rules_[index(call.rule)];
        call.table = called.parse_body;
        call.rule_expected = called.expected;
        call.token = narrow<std::uint8_t>(called.token_index + 1);
        if (called.memo) {
            call.flags |= ParseNode::kMemo;
        }
    }

    // Appends the parse node of compiled node `compiled`; its children are placed later.
    std::uint32_t place(std::uint32_t compiled, std::vector<std::uint32_t>& compiled_of) {
        compiled_of.push_back(compiled);
        t_.parse_nodes_.push_back(parseNodeOf(t_.nodes_[compiled]));
        return static_cast<std::uint32_t>(t_.parse_nodes_.size() - 1);
    }

    Rule idOf(const CompiledRule& rule) const {
        return static_cast<Rule>(&rule - t_.rules_.data());
    }

    ParseNode parseNodeOf(const CompiledNode& node) {
        ParseNode packed;
        packed.kind = node.kind;
        packed.flags =
            static_cast<std::uint8_t>((node.nullable ? ParseNode::kNullable : 0) |
                                      (node.quiet_when_absent ? ParseNode::kQuietWhenAbsent : 0) |
                                      (node.plain_span ? ParseNode::kPlainSpan : 0));
        if (node.quiet_when_absent || node.plain_span || !node.plain_bytes.empty()) {
            packed.flags |= ParseNode::kShortcut;
        }
        packed.low = node.low;
        packed.high = node.high;
        packed.item_values = node.item_values;
        packed.min = narrow<std::uint8_t>(node.min);
        packed.max = narrow<std::uint8_t>(node.max);
        packed.rule = node.rule;
        packed.expected = node.expected;
        packed.first = byteSetId(node.first);
        packed.plain_bytes = byteSetId(node.plain_bytes);
        packed.run = runSetId(runOf(node));
        packed.child_count = narrow<std::uint16_t>(node.child_count);
        switch (node.kind) {
            case ExprKind::literal:
                packed.table = node.literal;
                break;
            case ExprKind::choice:
                packed.table = packDispatch(t_.dispatch_[node.dispatch]);
                break;
            case ExprKind::keeping:
                packed.table = static_cast<std::uint32_t>(t_.kept_fields_.size());
                t_.kept_fields_.push_back(node.kept_fields);
                break;
            case ExprKind::action:
                packed.table = actionIndex(node.action);
                break;
            default:
                break;
        }
        return packed;
    }

    // A dispatch table as one block of the packed list, so that a lookup reads two places close
    // together: for each byte and the end of input, the offset from the block's start of its
    // group; then each group as its number of alternatives followed by the alternatives.
    std::uint32_t packDispatch(const DispatchTable& table) {
        std::vector<std::uint16_t>& packed = t_.packed_dispatch_;
        const auto block = static_cast<std::uint32_t>(packed.size());
        packed.resize(block + table.group_of.size());
        std::vector<std::uint16_t> group_offsets;
        for (const std::vector<std::uint16_t>& group : table.groups) {
            group_offsets.push_back(narrow<std::uint16_t>(packed.size() - block));
            packed.push_back(narrow<std::uint16_t>(group.size()));
            packed.insert(packed.end(), group.begin(), group.end());
        }
        for (std::size_t byte = 0; byte < table.group_of.size(); ++byte) {
            packed[block + byte] = group_offsets[table.group_of[byte]];
        }
        return block;
    }

    std::uint32_t actionIndex(Action action) {
        return narrow<std::uint32_t>(indexIn(t_.actions_, action));
    }

    // The bytes a parse skips a run of for the node: a plain span's run bytes, or a repetition's
    // item's plain bytes.
    const CharClass& runOf(const CompiledNode& node) const {
        bool repetition = node.kind == ExprKind::zeroOrMore || node.kind == ExprKind::oneOrMore;
        return repetition ? childOf(node, 0).plain_bytes : node.run_bytes;
    }

    RunSetId runSetId(const CharClass& set) {
        const std::size_t known = t_.run_sets_.size();
        const auto id = narrow<RunSetId>(indexIn(t_.run_sets_, set));
        if (t_.run_sets_.size() > known) {
            for (int byte = 0; byte < 256; ++byte) {
                t_.run_tables_.push_back(set.contains(byte) ? 1 : 0);
            }
        }
        return id;
    }

    ByteSetId byteSetId(const CharClass& set) {
        return narrow<ByteSetId>(indexIn(t_.byte_sets_, set));
    }

    // The index of `item` in `items`, where it is appended when it is not there yet.
    template <typename Item>
    static std::size_t indexIn(std::vector<Item>& items, const Item& item) {
        auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end()) {
            found = items.insert(items.end(), item);
        }
        return static_cast<std::size_t>(found - items.begin());
    }

    template <typename Small, typename Value>
    static Small narrow(Value value) {
        if (std::cmp_less(value, 0) || std::cmp_greater(value, std::numeric_limits<Small>::max())) {
            throw std::logic_error("grammar table value out of range");
        }
        return static_cast<Small>(value);
    }

    GrammarTables& t_;
    const GrammarBuilder& grammar_;
};

GrammarTables::GrammarTables(const GrammarBuilder& grammar) {
    Compiler(*this, grammar).run();
}

std::optional<Rule> GrammarTables::findRule(std::string_view name) const {
    auto found = rule_by_name_.find(name);
    if (found == rule_by_name_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> GrammarTables::alternativesFor(Rule id, int byte) const {
    const CompiledNode* node = &nodes_[rules_[index(id)].body];
    while (node->kind == ExprKind::action || node->kind == ExprKind::keeping) {
        node = &nodes_[child_index_[node->first_child]];
    }
    if (node->kind != ExprKind::choice) {
        return {};
    }
    const DispatchTable& table = dispatch_[node->dispatch];
    std::vector<std::string> names;
    for (std::uint16_t alternative : table.groups[table.group_of[byte < 0 ? 256 : byte]]) {
        const CompiledNode& chosen = nodes_[child_index_[node->first_child + alternative]];
        switch (chosen.kind) {
            case ExprKind::rule:
                names.emplace_back(ruleName(chosen.rule));
                break;
            case ExprKind::literal:
                names.push_back(literals_[chosen.literal].text);
                break;
            case ExprKind::byte:
                names.emplace_back(1, static_cast<char>(chosen.low));
                break;
            default:
                names.emplace_back("(expression)");
        }
    }
    return names;
}

const GrammarTables& sipGrammarTables() {
    static const GrammarTables tables(buildSipGrammar());
    return tables;
}

}  // namespace ortane::grammar
