/*
 * Runs a compiled SIP grammar over a text by recursive descent and returns the value the start
 * rule builds. parse installs the text and calls the start rule; callRule consults the memo,
 * runRule sets the token context, and eval picks the method for the node kind, which evaluates
 * child nodes through eval again. They communicate through cursor_, ch_ and success_: an
 * expression that fails leaves the cursor where it began, so its caller can try something else
 * there. Failures are gathered at the furthest position reached, and errors turns them into one
 * message after the parse.
 */
#include "ortane/grammar_parser.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "ortane/exceptions.h"
#include "ortane/grammar/action_context.h"
#include "ortane/utils.h"

namespace ortane {

using grammar::CompiledNode;
using grammar::CompiledRule;
using grammar::ExpectationSetId;
using grammar::ExprKind;
using grammar::GrammarTables;

GrammarParser::GrammarParser(Options options)
    : tables_(grammar::sipGrammarTables()),
      options_(options),
      cache_pos_(kRuleCount, -1),
      cacheable_(kRuleCount, false) {
    reset();
}

GrammarValue GrammarParser::parse(std::string_view text, std::string_view rule_name) {
    std::optional<Rule> rule = tables_.findRule(rule_name);
    if (!rule) {
        // Installed before the throw so that the parser does not keep the position, memo and
        // errors of the previous parse.
        install(text);
        throw TypeError("Invalid rule name: " + std::string(rule_name) + ".");
    }
    return parse(text, *rule);
}

GrammarValue GrammarParser::parse(std::string_view text, Rule start_rule) {
    install(text);
    start_rule_ = start_rule;
    try {
        GrammarValue value = callRule(start_rule);
        // Text left over becomes a failure after the fact. recordFailure ignores it when an
        // earlier attempt failed further on, so the report keeps pointing at that place.
        if (success_ && options_.whole_input && cursor_ != length_) {
            success_ = false;
            recordFailure(tables_.endOfInputSet());
        }
        return success_ ? std::move(value) : GrammarValue{};
    } catch (const Abort&) {
        // abortParse has stored the error already. The throw skipped the code that puts testing_
        // and token_ back; the reset in the next install does that.
        success_ = false;
        return {};
    }
}

void GrammarParser::install(std::string_view text) {
    input_ = text;
    // Positions are ints. Capping the length at half their range keeps sums such as cursor_ + i
    // from overflowing.
    length_ =
        static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max() / 2));
    reset();
}

void GrammarParser::reset() {
    cursor_ = 0;
    // -1 marks the end of input and cannot be mistaken for a byte, which is 0 to 255.
    ch_ = length_ > 0 ? static_cast<unsigned char>(input_[0]) : -1;
    // Below any position, so that a failure at 0 still passes the cursor_ > testing_ test and is
    // recorded.
    testing_ = -1;
    token_ = -1;
    token_start_ = -1;
    success_ = true;
    failure_pos_ = -1;
    expected_.clear();
    abort_error_.reset();
    std::fill(cache_pos_.begin(), cache_pos_.end(), -1);
    std::fill(cacheable_.begin(), cacheable_.end(), false);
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
        // Tested before multiplying, as signed overflow is undefined. With value
        // 922337203685477580 the digit 7 still fits and gives the maximum, 9223372036854775807;
        // for the digit 8 the limit is 922337203685477579, so the result is 0.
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
    // failure_pos_ is still -1 when nothing was recorded; the report then points at 0.
    int position = std::max(failure_pos_, 0);
    std::set<std::string> names;
    bool unexpected = false;
    for (ExpectationSetId set : expected_) {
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
    // One marker among the sets is enough to replace the list. Otherwise names "a" and "b" before
    // an 'x' give "Expected a, b but found 'x'".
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

GrammarValue GrammarParser::fail(ExpectationSetId expected) {
    success_ = false;
    // testing_ is where an optional, repeated or looked-ahead item began. Failing right there only
    // means the item is absent: with testing_ at 5, a failure at 5 is silent and one at 6 is
    // recorded.
    if (cursor_ > testing_) {
        recordFailure(expected);
    }
    return {};
}

// Keeps the expectations of the furthest failure only: after failures at 4, 7 and 6, those of 7
// remain, and another at 7 adds to them.
void GrammarParser::recordFailure(ExpectationSetId expected) {
    if (cursor_ < failure_pos_) {
        return;
    }
    if (cursor_ > failure_pos_) {
        expected_.clear();
        failure_pos_ = cursor_;
    }
    // Inside a token rule the report names the token as a whole, not the character missing within
    // it.
    if (token_ >= 0) {
        expected = tables_.tokenAliasSet(token_);
    }
    if (std::find(expected_.begin(), expected_.end(), expected) == expected_.end()) {
        expected_.push_back(expected);
    }
}

// Throws past the whole chain of eval calls to parse, so unlike an ordinary failure no alternative
// is tried afterwards.
void GrammarParser::abortParse(std::string message) {
    GrammarParserError error;
    error.position = cursor_;
    error.start = cursor_;
    error.type = GrammarParserError::kUnexpected;
    error.message = std::move(message);
    abort_error_ = std::move(error);
    throw Abort{};
}

std::string_view GrammarParser::textBetween(int start, int end) const {
    return input_.substr(start, end - start);
}

// ch_ has to change together with cursor_, because matchByte, evalChoice and scanBytes test ch_
// alone.
void GrammarParser::moveTo(int position) {
    cursor_ = position;
    ch_ = cursor_ < length_ ? static_cast<unsigned char>(input_[cursor_]) : -1;
}

// --- rules ----------------------------------------------------------------------------------

GrammarValue GrammarParser::callRule(Rule rule) {
    const CompiledRule& info = tables_.rule(rule);
    if (!info.memo || !options_.memo) {
        return runRule(rule, info);
    }
    // Results are stored only once a rule proves to be retried. A call further on than before just
    // notes its position; the first call at or behind it switches storing on. For calls at 0, 4, 4
    // and 4, the third runs and is stored and the fourth is answered from the memo.
    std::size_t slot = index(rule);
    int start = cursor_;
    if (start > cache_pos_[slot]) {
        cache_pos_[slot] = start;
    } else if (!cacheable_[slot]) {
        cacheable_[slot] = true;
    } else if (const auto* entry = memo_.find(static_cast<std::uint16_t>(slot), start)) {
        // A hit has to leave the end position and success flag as the run did. Actions inside the
        // rule do not run again and no failure is recorded.
        moveTo(entry->end);
        success_ = entry->success;
        return entry->value;
    }
    GrammarValue value = runRule(rule, info);
    if (cacheable_[slot]) {
        memo_.store(static_cast<std::uint16_t>(slot), start, {value, cursor_, success_});
    }
    return value;
}

GrammarValue GrammarParser::runRule(Rule, const CompiledRule& info) {
    int outer_token = token_;
    int outer_token_start = token_start_;
    if (info.token_index >= 0) {
        token_ = info.token_index;
        token_start_ = cursor_;
    }
    const CompiledNode& body = tables_.node(info.body);
    GrammarValue value;
    // When admits turns the body down, nothing inside has run that could record a failure, so the
    // call below does it for the rule.
    if (admits(body)) {
        value = eval(info.body);
    } else {
        success_ = false;
    }
    // Must come before token_ is restored, as recordFailure uses it to pick the token's alias.
    if (!success_ && cursor_ > testing_) {
        recordFailure(info.expected);
    }
    token_ = outer_token;
    token_start_ = outer_token_start;
    return value;
}

// --- expressions ----------------------------------------------------------------------------

GrammarValue GrammarParser::eval(std::uint32_t node_index) {
    const CompiledNode& node = tables_.node(node_index);
    if (node.single_byte && node.first.contains(ch_)) {
        // Whatever the node is (a byte, a class, a rule or choice of such), it matches this byte
        // and nothing else happens on a match.
        auto byte = static_cast<unsigned char>(ch_);
        advance(1);
        success_ = true;
        return grammar::oneCharText(byte);
    }
    // A one-byte node whose byte did not fit arrives here too, so that its failure is recorded.
    switch (node.kind) {
        case ExprKind::byte:
            return matchByte(node);
        case ExprKind::literal:
            return matchLiteral(node);
        case ExprKind::range:
            return matchClass(node, ch_ >= node.low && ch_ <= node.high);
        case ExprKind::byteClass:
            return matchClass(node, node.first.contains(ch_));
        case ExprKind::rule:
            return callRule(node.rule);
        case ExprKind::sequence:
            return evalSequence(node);
        case ExprKind::choice:
            return evalChoice(node);
        case ExprKind::optional:
            return evalOptional(node);
        case ExprKind::zeroOrMore:
        case ExprKind::oneOrMore:
            return evalRepetition(node);
        case ExprKind::repeat:
            return evalRepeat(node);
        case ExprKind::ahead:
            return evalAhead(node);
        case ExprKind::action:
            return evalAction(node);
        case ExprKind::keeping:
            return evalKeeping(node);
    }
    return {};
}

GrammarValue GrammarParser::matchByte(const CompiledNode& node) {
    if (ch_ != node.low) {
        return fail(node.expected);
    }
    advance(1);
    success_ = true;
    return grammar::oneCharText(node.low);
}

GrammarValue GrammarParser::matchLiteral(const CompiledNode& node) {
    const grammar::Literal& literal = tables_.literal(node.literal);
    auto size = static_cast<int>(literal.text.size());
    bool matched = length_ - cursor_ >= size;
    for (int i = 0; matched && i < size; ++i) {
        auto have = static_cast<unsigned char>(input_[cursor_ + i]);
        auto want = static_cast<unsigned char>(literal.text[i]);
        if (literal.ignore_case) {
            have = static_cast<unsigned char>(std::tolower(have));
            want = static_cast<unsigned char>(std::tolower(want));
        }
        matched = have == want;
    }
    if (!matched) {
        return fail(node.expected);
    }
    advance(size);
    success_ = true;
    // The value is the grammar's spelling, not the input's: "AUDIO" matched by a case-blind
    // "audio" gives "audio".
    return std::string_view(literal.text);
}

GrammarValue GrammarParser::matchClass(const CompiledNode& node, bool in_class) {
    if (!in_class) {
        return fail(node.expected);
    }
    auto byte = static_cast<unsigned char>(ch_);
    advance(1);
    success_ = true;
    return grammar::oneCharText(byte);
}

GrammarValue GrammarParser::evalSequence(const CompiledNode& node) {
    int start = cursor_;
    GrammarList items;
    if (node.want_value) {
        items.reserve(node.child_count);
    }
    for (std::uint32_t i = 0; i < node.child_count; ++i) {
        GrammarValue item = eval(tables_.child(node, i));
        if (!success_) {
            // Gives back what the earlier items took; evalChoice and evalOptional rely on it and
            // do not move the cursor themselves.
            moveTo(start);
            return {};
        }
        // Empty values are kept too, so item i in the list belongs to child i.
        if (node.want_value) {
            items.push_back(std::move(item));
        }
    }
    success_ = true;
    if (!node.want_value) {
        return {};
    }
    return items;
}

GrammarValue GrammarParser::evalChoice(const CompiledNode& node) {
    const grammar::DispatchTable& table = tables_.dispatch(node.dispatch);
    // Entry 256 serves the end of input. Within the group the first alternative to match wins, and
    // the rest are not tried even if what follows the choice fails.
    const auto& alternatives = table.groups[table.group_of[ch_ < 0 ? 256 : ch_]];
    if (alternatives.empty()) {
        return fail(node.expected);
    }
    for (std::uint16_t alternative : alternatives) {
        GrammarValue value = eval(tables_.child(node, alternative));
        if (success_) {
            return value;
        }
    }
    success_ = false;
    return {};
}

GrammarValue GrammarParser::evalOptional(const CompiledNode& node) {
    std::uint32_t item = tables_.child(node, 0);
    GrammarValue value;
    if (admits(tables_.node(item))) {
        int outer_testing = testing_;
        // For opt(seq('@', word)) on "a@", testing_ is 1. word fails at 2 and is recorded, yet the
        // optional succeeds without a value and the cursor is back at 1.
        testing_ = cursor_;
        value = eval(item);
        testing_ = outer_testing;
        if (!success_) {
            value = {};
        }
    }
    success_ = true;
    return value;
}

GrammarValue GrammarParser::evalRepetition(const CompiledNode& node) {
    std::uint32_t item_index = tables_.child(node, 0);
    const CompiledNode& item = tables_.node(item_index);
    if (item.single_byte) {
        return scanBytes(node, item);
    }
    GrammarList items;
    // The first item is required, so it is tried before testing_ changes and its failure can be
    // reported.
    if (node.kind == ExprKind::oneOrMore) {
        if (!admits(item)) {
            return fail(item.expected);
        }
        GrammarValue first = eval(item_index);
        if (!success_) {
            return {};
        }
        if (node.want_value) {
            items.push_back(std::move(first));
        }
    }
    int outer_testing = testing_;
    while (admits(item)) {
        int start = cursor_;
        // Moved up for each item, so the ordinary end of the repetition, an item absent at this
        // point, records nothing.
        testing_ = cursor_;
        GrammarValue value = eval(item_index);
        if (!success_) {
            break;
        }
        if (node.want_value) {
            items.push_back(std::move(value));
        }
        if (cursor_ == start) {
            break;  // an item that matched nothing would repeat for ever
        }
    }
    testing_ = outer_testing;
    success_ = true;
    if (!node.want_value) {
        return {};
    }
    return items;
}

// A repetition of one-byte items: each item would match exactly when the byte is in its first
// set, and an item failing where it is tried records nothing, so the bytes are simply scanned.
GrammarValue GrammarParser::scanBytes(const CompiledNode& node, const CompiledNode& item) {
    if (node.kind == ExprKind::oneOrMore && !item.first.contains(ch_)) {
        return fail(item.expected);
    }
    GrammarList items;
    while (item.first.contains(ch_)) {
        if (node.want_value) {
            items.push_back(grammar::oneCharText(static_cast<unsigned char>(ch_)));
        }
        advance(1);
    }
    success_ = true;
    if (!node.want_value) {
        return {};
    }
    return items;
}

GrammarValue GrammarParser::evalRepeat(const CompiledNode& node) {
    std::uint32_t item_index = tables_.child(node, 0);
    const CompiledNode& item = tables_.node(item_index);
    int start = cursor_;
    GrammarList items;
    for (int i = 0; i < node.min; ++i) {
        if (!admits(item)) {
            // Recorded before moving back, so the failure is placed where the item was missing and
            // not at the start.
            GrammarValue none = fail(item.expected);
            moveTo(start);
            return none;
        }
        GrammarValue value = eval(item_index);
        if (!success_) {
            moveTo(start);
            return {};
        }
        if (node.want_value) {
            items.push_back(std::move(value));
        }
    }
    int outer_testing = testing_;
    // An absent optional item adds an empty value, so a wanted list keeps its length: with min 1
    // and max 3, one item found gives that item and two empty values.
    for (int i = node.min; i < node.max; ++i) {
        GrammarValue value;
        if (admits(item)) {
            testing_ = cursor_;
            value = eval(item_index);
            if (!success_) {
                value = {};
            }
        }
        if (node.want_value) {
            items.push_back(std::move(value));
        }
    }
    testing_ = outer_testing;
    success_ = true;
    if (!node.want_value) {
        return {};
    }
    return items;
}

// Only success_ tells the caller the outcome: the cursor goes back whether or not the item
// matched, and its value is dropped.
GrammarValue GrammarParser::evalAhead(const CompiledNode& node) {
    int start = cursor_;
    int outer_testing = testing_;
    testing_ = cursor_;
    eval(tables_.child(node, 0));
    testing_ = outer_testing;
    moveTo(start);
    return {};
}

GrammarValue GrammarParser::evalAction(const CompiledNode& node) {
    int start = cursor_;
    GrammarValue value = eval(tables_.child(node, 0));
    if (!success_) {
        return {};
    }
    grammar::ActionContext context(*this, start, value);
    GrammarValue result = node.action(context);
    // An action cannot fail by what it returns; to refuse the match it calls reject, which throws.
    success_ = true;
    return result;
}

// Lets the child match without changing the listed record fields: they are copied first and, once
// it has matched, put back over what its actions wrote.
GrammarValue GrammarParser::evalKeeping(const CompiledNode& node) {
    std::vector<std::optional<std::string>> saved;
    saved.reserve(node.kept_fields.size());
    for (grammar::DataField field : node.kept_fields) {
        saved.push_back((*data_).*field);
    }
    GrammarValue value = eval(tables_.child(node, 0));
    if (success_) {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            (*data_).*(node.kept_fields[i]) = std::move(saved[i]);
        }
    }
    return value;
}

// --- action context -------------------------------------------------------------------------

namespace grammar {

GrammarList& ActionContext::items() {
    GrammarList* list = value_.asList();
    if (list == nullptr) {
        // parse catches only Abort, so this error reaches the caller of parse.
        throw AssertionError("rule action expected the item values of a sequence");
    }
    return *list;
}

// Matching goes byte by byte, so a span can hold broken UTF-8; checking here keeps such text out
// of the values built from it.
std::string_view ActionContext::text() const {
    std::string_view text = parser_.textBetween(start_, parser_.cursor_);
    if (!isValidUtf8(text)) {
        parser_.abortParse("Malformed UTF-8 in the text");
    }
    return text;
}

void ActionContext::reject(std::string message) {
    parser_.abortParse(std::move(message));
}

}  // namespace grammar

}  // namespace ortane
