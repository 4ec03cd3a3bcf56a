#include "ortane/grammar/grammar_parser.h"

#include <algorithm>
#include <limits>
#include <new>
#include <set>

#include "ortane/base/exceptions.h"
#include "ortane/base/message_text.h"
#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"

namespace ortane {

using grammar::ExpectationSetId;
using grammar::ExprKind;
using grammar::GrammarTables;
using grammar::ParseNode;

GrammarParser::GrammarParser(Options options)
    : tables_(grammar::sipGrammarTables()),
      step_tables_(tables_.stepTables()),
      nodes_(step_tables_.nodes),
      byte_sets_(step_tables_.byte_sets),
      run_tables_(step_tables_.run_tables),
      actions_(step_tables_.actions),
      dispatch_(step_tables_.dispatch),
      options_(options) {}

GrammarValue GrammarParser::parse(std::string_view text, std::string_view rule_name) {
    std::optional<Rule> rule = tables_.findRule(rule_name);
    if (!rule) {
        install(text);
        throw TypeError("Invalid rule name: " + std::string(rule_name) + ".");
    }
    return parse(text, *rule);
}

// Only a failed parse reports where and why it failed, so the first run keeps no report and a
// failed one runs again to make it: the report never steers the parse, so the second run takes
// the same steps. A record that held values before the parse cannot be put back as it was for a
// second run, so such a parse reports from the start.
GrammarValue GrammarParser::parse(std::string_view text, Rule start_rule) {
    const bool fresh_record = data_ == nullptr;
    GrammarValue value = run(text, start_rule, !fresh_record);
    if (!success_ && fresh_record && !abort_error_) {
        data_.reset();
        value = run(text, start_rule, true);
    }
    return value;
}

GrammarValue GrammarParser::run(std::string_view text, Rule start_rule, bool reporting) {
    install(text);
    start_rule_ = start_rule;
    reporting_ = reporting;
    nodes_ = reporting ? step_tables_.nodes : step_tables_.quiet_nodes;
    // One value, returned by name, so that it is built in the caller's place.
    GrammarValue value;
    try {
        success_ = callRule(tables_.ruleCall(start_rule), &value);
        if (success_ && options_.whole_input && cursor_ != length_) {
            success_ = false;
            recordFailure(tables_.endOfInputSet());
        }
    } catch (const Abort&) {
        success_ = false;
    }
    if (!success_) {
        value = GrammarValue{};
    }
    return value;
}

void GrammarParser::install(std::string_view text) {
    input_ = text;
    length_ =
        static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max() / 2));
    moveTo(0);
    // Most parsers serve one text: a new one has nothing to forget.
    if (used_) {
        forgetLastParse();
    }
    used_ = true;
}

void GrammarParser::forgetLastParse() {
    input_is_ascii_.reset();
    testing_ = -1;
    token_ = -1;
    success_ = true;
    failure_pos_ = -1;
    expected_.clear();
    abort_error_.reset();
    started_.reset();
    cacheable_.reset();
    memo_.clear();
}

std::int64_t GrammarParser::parseInt(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

// --- failure report -------------------------------------------------------------------------

namespace {

std::string foundText(std::string_view input, int position) {
    if (position >= static_cast<int>(input.size())) {
        return "end of file";
    }
    auto byte = static_cast<unsigned char>(input[position]);
    switch (byte) {
        case '\t':
            return "'\\t'";
        case '\n':
            return "'\\n'";
        case '\r':
            return "'\\r'";
        default:
            return "'" + std::string(grammar::oneCharText(byte)) + "'";
    }
}

}  // namespace

std::vector<GrammarParserError> GrammarParser::errors() const {
    if (success_) {
        return {};
    }
    if (abort_error_) {
        return {*abort_error_};
    }
    int position = std::max(failure_pos_, 0);
    std::set<std::string> names;
    bool unexpected = false;
    for (ExpectationSetId set : expected_.ids()) {
        if (set == GrammarTables::kUnexpectedMarker) {
            unexpected = true;
        }
        for (const std::string& name : tables_.expectationNames(set)) {
            names.insert(name);
        }
    }
    GrammarParserError error;
    error.position = position;
    error.start = position;
    std::string found = foundText(input_, position);
    if (unexpected) {
        error.type = GrammarParserError::kUnexpected;
        error.message = "Unexpected " + found;
    } else {
        std::string list;
        for (const std::string& name : names) {
            list += list.empty() ? name : ", " + name;
        }
        error.type = GrammarParserError::kExpected;
        error.message = "Expected " + list + " but found " + found;
    }
    return {error};
}

bool GrammarParser::fail(ExpectationSetId expected) {
    if (reporting_ && cursor_ > testing_) {
        recordFailure(expected);
    }
    return false;
}

void GrammarParser::recordFailure(ExpectationSetId expected) {
    if (cursor_ < failure_pos_) {
        return;
    }
    if (token_ >= 0) {
        expected = tables_.tokenAliasSet(token_);
    }
    if (cursor_ > failure_pos_) {
        failure_pos_ = cursor_;
        expected_.restartWith(expected);
        return;
    }
    expected_.addOnce(expected);
}

void GrammarParser::abortParse(std::string message) {
    GrammarParserError error;
    error.position = cursor_;
    error.start = cursor_;
    error.type = GrammarParserError::kUnexpected;
    error.message = std::move(message);
    abort_error_ = std::move(error);
    throw Abort{};
}

void GrammarParser::findInputIsAscii() {
    input_is_ascii_ = isAscii(input_);
}

// --- rules ----------------------------------------------------------------------------------

// Inlined, so that a rule without a memo is entered through one call, not two.
[[gnu::always_inline]] inline bool GrammarParser::callRule(const ParseNode& call,
                                                           GrammarValue* out) {
    if (!call.has(ParseNode::kMemo) || !options_.memo) {
        return runRule(call, out);
    }
    return callMemoisedRule(call, out);
}

// A memoised rule mostly starts further on than it ever started before; the rest is kept apart,
// so that this common case carries none of its weight.
bool GrammarParser::callMemoisedRule(const ParseNode& call, GrammarValue* out) {
    std::size_t slot = index(call.rule);
    int start = cursor_;
    if (started_[slot] && start <= cache_pos_[slot]) {
        return callMemoisedRuleAgain(call, out);
    }
    started_[slot] = true;
    cache_pos_[slot] = start;
    bool matched = runRule(call, out);
    if (cacheable_[slot]) {
        storeInMemo(slot, start, matched, out);
    }
    return matched;
}

// The rule starts again at or before the furthest place it started at: from now on its results
// are worth keeping.
[[gnu::noinline]] bool GrammarParser::callMemoisedRuleAgain(const ParseNode& call,
                                                            GrammarValue* out) {
    std::size_t slot = index(call.rule);
    int start = cursor_;
    if (!cacheable_[slot]) {
        cacheable_[slot] = true;
    } else if (const auto* entry = memo_.find(static_cast<std::uint16_t>(slot), start);
               entry != nullptr && (entry->has_value || out == nullptr)) {
        return replayMemo(*entry, out);
    }
    bool matched = runRule(call, out);
    storeInMemo(slot, start, matched, out);
    return matched;
}

bool GrammarParser::replayMemo(const grammar::MemoTable::Entry& entry, GrammarValue* out) {
    moveTo(entry.end);
    if (entry.success && out != nullptr) {
        *out = entry.value;
    }
    return entry.success;
}

void GrammarParser::storeInMemo(std::size_t slot, int start, bool matched,
                                const GrammarValue* value) {
    memo_.store(static_cast<std::uint16_t>(slot), start,
                {matched && value != nullptr ? *value : GrammarValue{}, cursor_, matched,
                 !matched || value != nullptr});
}

// The call node holds what the called rule's body starts with, so its entry test is the
// body's.
inline bool GrammarParser::runRule(const ParseNode& call, GrammarValue* out) {
    if (!reporting_) {
        return admits(call) && eval(call.table, out);
    }
    return runReportedRule(call, out);
}

[[gnu::noinline]] bool GrammarParser::runReportedRule(const ParseNode& call, GrammarValue* out) {
    int outer_token = token_;
    if (call.token != 0) {
        token_ = call.token - 1;
    }
    bool matched = admits(call) && eval(call.table, out);
    if (!matched && cursor_ > testing_) {
        recordFailure(call.rule_expected);
    }
    token_ = outer_token;
    return matched;
}

// --- expressions ----------------------------------------------------------------------------

void GrammarParser::skipRun(grammar::RunSetId run) {
    const std::uint8_t* member = run_tables_ + std::size_t{run} * 256;
    const auto* begin = reinterpret_cast<const unsigned char*>(input_.data());
    const unsigned char* end = begin + length_;
    const unsigned char* at = begin + cursor_;
    while (at != end && member[*at] != 0) {
        ++at;
    }
    moveTo(static_cast<int>(at - begin));
}

void GrammarParser::storeByteValue(GrammarValue& out) const {
    out = grammar::oneCharText(static_cast<unsigned char>(ch_));
}

[[gnu::always_inline]] inline bool GrammarParser::eval(std::uint32_t node_index,
                                                       GrammarValue* out) {
    const ParseNode& node = nodes_[node_index];
    if (!node.has(ParseNode::kShortcut)) {
        return evalNode(node, out);
    }
    // Set 0 is the empty set: many nodes with a shortcut have no plain bytes.
    if (node.plain_bytes != 0 && byte_sets_[node.plain_bytes].contains(ch_)) {
        // Whatever the node is (a byte, a class, a rule or choice of such), it matches this byte
        // and nothing else happens on a match.
        return takeByte(out);
    }
    if (out == nullptr && node.has(ParseNode::kQuietWhenAbsent) && !canBegin(node)) {
        return true;
    }
    if (out == nullptr && node.has(ParseNode::kPlainSpan) && canBegin(node)) {
        advance(1);
        skipRun(node.run);
        return true;
    }
    return evalNode(node, out);
}

// Inlined into every caller, so that each has a dispatch of its own, which the processor
// predicts far better than one jump shared by all nodes. Rule calls, sequences, actions and
// choices, most of the nodes a parse meets, are told apart by plain tests before the jump.
[[gnu::always_inline]] inline bool GrammarParser::evalNode(const ParseNode& node,
                                                           GrammarValue* out) {
    if (node.kind == ExprKind::rule) {
        return callRule(node, out);
    }
    if (node.kind == ExprKind::sequence) {
        return evalSequence(node, out);
    }
    if (node.kind == ExprKind::action) {
        return evalAction(node, out);
    }
    if (node.kind == ExprKind::choice) {
        return evalChoice(node, out);
    }
    switch (node.kind) {
        case ExprKind::byte:
            return ch_ == node.low ? takeByte(out) : fail(node.expected);
        case ExprKind::literal:
            return matchLiteral(node, out);
        case ExprKind::range:
            return ch_ >= node.low && ch_ <= node.high ? takeByte(out) : fail(node.expected);
        case ExprKind::byteClass:
            return canBegin(node) ? takeByte(out) : fail(node.expected);
        case ExprKind::rule:
            return callRule(node, out);
        case ExprKind::sequence:
            return evalSequence(node, out);
        case ExprKind::choice:
            return evalChoice(node, out);
        case ExprKind::optional:
            return evalOptional(node, out);
        case ExprKind::zeroOrMore:
        case ExprKind::oneOrMore:
            return evalRepetition(node, out);
        case ExprKind::repeat:
            return evalRepeat(node, out);
        case ExprKind::ahead:
            return evalAhead(node);
        case ExprKind::action:
            return evalAction(node, out);
        case ExprKind::keeping:
            return evalKeeping(node, out);
    }
    return false;
}

bool GrammarParser::matchLiteral(const ParseNode& node, GrammarValue* out) {
    const grammar::Literal& literal = tables_.literal(node.table);
    auto size = static_cast<int>(literal.text.size());
    if (length_ - cursor_ < size) {
        return fail(node.expected);
    }
    const char* at = input_.data() + cursor_;
    constexpr int kWord = sizeof(std::uint64_t);
    bool matched = size <= kWord && length_ - cursor_ >= kWord ? literal.matchesWordAt(at)
                                                               : literal.matchesAt(at);
    if (!matched) {
        return fail(node.expected);
    }
    advance(size);
    if (out != nullptr) {
        *out = std::string_view(literal.text);
    }
    return true;
}

bool GrammarParser::evalSequence(const ParseNode& node, GrammarValue* out) {
    if (out != nullptr) {
        return evalSequenceWithValue(node, *out);
    }
    // A failed element leaves the cursor where it started: only after the first has matched is
    // there anything to put back. The first two elements have visits of their own, since each
    // place that visits nodes predicts better the fewer kinds of node it meets.
    int start = cursor_;
    if (!eval(node.first_child, nullptr)) {
        return false;
    }
    if (node.child_count < 2) {
        return true;
    }
    if (!eval(node.first_child + 1, nullptr)) {
        moveTo(start);
        return false;
    }
    for (std::uint32_t i = 2; i < node.child_count; ++i) {
        if (!eval(node.first_child + i, nullptr)) {
            moveTo(start);
            return false;
        }
    }
    return true;
}

bool GrammarParser::evalSequenceWithValue(const ParseNode& node, GrammarValue& out) {
    int start = cursor_;
    GrammarList& items = out.v.emplace<GrammarList>();
    items.reserve(node.child_count);
    for (std::uint32_t i = 0; i < node.child_count; ++i) {
        if (!eval(node.first_child + i, &items.emplace_back())) {
            moveTo(start);
            out = GrammarValue{};
            return false;
        }
    }
    return true;
}

bool GrammarParser::evalChoice(const ParseNode& node, GrammarValue* out) {
    const std::uint16_t* block = dispatch_ + node.table;
    const std::uint16_t* group = block + block[ch_ < 0 ? 256 : ch_];
    const std::uint16_t count = group[0];
    if (count == 0) {
        return fail(node.expected);
    }
    for (std::uint16_t i = 1; i <= count; ++i) {
        if (eval(node.first_child + group[i], out)) {
            return true;
        }
    }
    return false;
}

bool GrammarParser::evalOptional(const ParseNode& node, GrammarValue* out) {
    std::uint32_t item = node.first_child;
    if (admits(nodes_[item])) {
        int outer_testing = testing_;
        testing_ = cursor_;
        eval(item, out);
        testing_ = outer_testing;
    }
    return true;
}

bool GrammarParser::evalRepetition(const ParseNode& node, GrammarValue* out) {
    std::uint32_t item_index = node.first_child;
    const ParseNode& item = nodes_[item_index];
    GrammarList* items = out != nullptr ? &out->v.emplace<GrammarList>() : nullptr;
    if (node.kind == ExprKind::oneOrMore) {
        bool matched = admits(item)
                           ? eval(item_index, items != nullptr ? &items->emplace_back() : nullptr)
                           : fail(item.expected);
        if (!matched) {
            if (out != nullptr) {
                *out = GrammarValue{};
            }
            return false;
        }
    }
    int outer_testing = testing_;
    while (true) {
        if (node.run != 0) {
            scanPlainBytes(node, item, items);
        }
        if (!admits(item)) {
            break;
        }
        int start = cursor_;
        testing_ = cursor_;
        if (!eval(item_index, items != nullptr ? &items->emplace_back() : nullptr)) {
            if (items != nullptr) {
                items->pop_back();
            }
            break;
        }
        if (cursor_ == start) {
            break;  // an item that matched nothing would repeat for ever
        }
    }
    testing_ = outer_testing;
    return true;
}

// Items that are plain bytes match without being evaluated, and record no failure where they
// stop, so a run of them is simply scanned.
void GrammarParser::scanPlainBytes(const ParseNode& node, const ParseNode& item,
                                   GrammarList* items) {
    if (items == nullptr) {
        skipRun(node.run);
        return;
    }
    const grammar::CharClass& plain = byte_sets_[item.plain_bytes];
    while (plain.contains(ch_)) {
        items->emplace_back(grammar::oneCharText(static_cast<unsigned char>(ch_)));
        advance(1);
    }
}

bool GrammarParser::evalRepeat(const ParseNode& node, GrammarValue* out) {
    std::uint32_t item_index = node.first_child;
    const ParseNode& item = nodes_[item_index];
    int start = cursor_;
    GrammarList* items = out != nullptr ? &out->v.emplace<GrammarList>() : nullptr;
    for (int i = 0; i < node.min; ++i) {
        bool matched = admits(item)
                           ? eval(item_index, items != nullptr ? &items->emplace_back() : nullptr)
                           : fail(item.expected);
        if (!matched) {
            moveTo(start);
            if (out != nullptr) {
                *out = GrammarValue{};
            }
            return false;
        }
    }
    int outer_testing = testing_;
    for (int i = node.min; i < node.max; ++i) {
        GrammarValue* value = items != nullptr ? &items->emplace_back() : nullptr;
        if (admits(item)) {
            testing_ = cursor_;
            eval(item_index, value);  // a failed item leaves its place in the list as none
        }
    }
    testing_ = outer_testing;
    return true;
}

bool GrammarParser::evalAhead(const ParseNode& node) {
    int start = cursor_;
    int outer_testing = testing_;
    testing_ = cursor_;
    bool matched = eval(node.first_child, nullptr);
    testing_ = outer_testing;
    moveTo(start);
    return matched;
}

bool GrammarParser::evalAction(const ParseNode& node, GrammarValue* out) {
    int start = cursor_;
    bool build_value = node.item_values == grammar::ItemValues::read ||
                       (node.item_values == grammar::ItemValues::passedOn && out != nullptr);
    if (!build_value) {
        return eval(node.first_child, nullptr) && runAction(node, start, unbuilt_value_, out);
    }
    GrammarValue value;
    return eval(node.first_child, &value) && runAction(node, start, value, out);
}

bool GrammarParser::runAction(const ParseNode& node, int start, GrammarValue& value,
                              GrammarValue* out) {
    grammar::ActionContext context(*this, start, value, out != nullptr);
    if (out != nullptr && out->isNone()) {
        // The slot nearly always holds none, whose end has no effect: the action's value is
        // built right there instead of being moved in, which would visit both values' kinds. An
        // action that rejects the text leaves a none in the slot again.
        try {
            ::new (static_cast<void*>(out)) GrammarValue(actions_[node.table](context));
        } catch (...) {
            ::new (static_cast<void*>(out)) GrammarValue();
            throw;
        }
    } else if (out != nullptr) {
        *out = actions_[node.table](context);
    } else {
        actions_[node.table](context);
    }
    return true;
}

bool GrammarParser::evalKeeping(const ParseNode& node, GrammarValue* out) {
    std::vector<std::optional<std::string>> saved;
    const std::vector<grammar::DataField>& kept_fields = tables_.keptFields(node);
    saved.reserve(kept_fields.size());
    for (grammar::DataField field : kept_fields) {
        saved.push_back(data().*field);
    }
    bool matched = eval(node.first_child, out);
    if (matched) {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            data().*(kept_fields[i]) = std::move(saved[i]);
        }
    }
    return matched;
}

// --- action context -------------------------------------------------------------------------

namespace grammar {

GrammarList& ActionContext::items() {
    GrammarList* list = value_.asList();
    if (list == nullptr) {
        throw AssertionError("rule action expected the item values of a sequence");
    }
    return *list;
}

void ActionContext::checkUtf8(std::string_view text) const {
    if (!isValidUtf8(text)) {
        parser_.abortParse("Malformed UTF-8 in the text");
    }
}

void ActionContext::reject(std::string message) {
    parser_.abortParse(std::move(message));
}

}  // namespace grammar

}  // namespace ortane
