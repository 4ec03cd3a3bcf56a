#pragma once

#include <cstdint>

#include "ortane/grammar/expected_sets.h"
#include "ortane/grammar/expression.h"
#include "ortane/grammar/rule_id.h"

namespace ortane::grammar {

using ByteSetId = std::uint16_t;
using RunSetId = std::uint16_t;

// What the parser reads of a node on every visit, packed into 32 bytes so that the nodes a
// parse walks stay in the processor's cache; byte sets are referred to by their index in the
// tables' byte-set list, which is small enough to stay there too. Derived from a CompiledNode,
// but laid out anew: the children of a node follow one another.
struct ParseNode {
    enum Flag : std::uint8_t {
        kNullable = 1,         // can match the empty text
        kQuietWhenAbsent = 2,  // see CompiledNode::quiet_when_absent
        kPlainSpan = 4,        // see CompiledNode::plain_span
        kMemo = 8,             // rule: the called rule is memoised
        // Has plain bytes or one of the two flags before: a visit looks for a shortcut first.
        kShortcut = 16,
    };

    std::uint32_t first_child = 0;  // children: the parse nodes from here on
    // Literal: its index in the literal table; choice: its block in the packed dispatch list;
    // keeping: its list of kept fields; rule: the called rule's body; action: its index in the
    // action list.
    std::uint32_t table = 0;
    ExprKind kind = ExprKind::sequence;
    std::uint8_t flags = 0;
    unsigned char low = 0;   // byte, range
    unsigned char high = 0;  // range
    ItemValues item_values = ItemValues::read;
    std::uint8_t min = 0;  // repeat
    std::uint8_t max = 0;  // repeat
    Rule rule{};
    ExpectationSetId expected = 0;
    ByteSetId first = 0;        // bytes a non-empty match can begin with
    ByteSetId plain_bytes = 0;  // bytes it matches as just that byte, doing nothing else
    std::uint16_t child_count = 0;
    // Rule: what the called rule's own entry says, kept here since the call is read anyway.
    ExpectationSetId rule_expected = 0;  // reported when the called rule fails
    std::uint8_t token = 0;              // 1 + its index among the token rules; 0: no token
    // Plain span: the bytes of its run; repetition: its item's plain bytes. An index in the
    // tables' run list, 0 for none.
    RunSetId run = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

static_assert(sizeof(ParseNode) == 32, "two parse nodes to a cache line");

}  // namespace ortane::grammar
