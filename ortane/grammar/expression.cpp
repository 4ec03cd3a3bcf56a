/*
 * Builds the expression trees that rule definitions are written in. Each function fills an
 * ExprNode and freezes it behind a shared pointer to const, so copying an Expr shares its subtree
 * and no later step can change it. Nothing is matched here: the nodes only record the kind, the
 * operands and the action for whatever walks the tree.
 */
#include "ortane/grammar/expression.h"

namespace ortane::grammar {

namespace {

Expr make(ExprNode node) {
    return Expr(std::make_shared<const ExprNode>(std::move(node)));
}

// A node of that kind over one item.
ExprNode nodeOver(ExprKind kind, Expr item) {
    ExprNode node;
    node.kind = kind;
    node.children.push_back(std::move(item));
    return node;
}

Expr wrap(ExprKind kind, Expr item) {
    return make(nodeOver(kind, std::move(item)));
}

// The three action builders differ only in item_values, which says whether the values of the
// matched items must be built for the action.
Expr withAction(Expr item, Action action, ItemValues item_values) {
    ExprNode node = nodeOver(ExprKind::action, std::move(item));
    node.action = action;
    node.item_values = item_values;
    return make(std::move(node));
}

}  // namespace

// Stores only the rule's id, not its definition, so rules may refer to each other in any order and
// recursively.
Expr::Expr(Rule rule) {
    ExprNode node;
    node.kind = ExprKind::rule;
    node.rule = rule;
    node_ = std::make_shared<const ExprNode>(std::move(node));
}

Expr::Expr(char byte) {
    ExprNode node;
    node.kind = ExprKind::byte;
    // The field is unsigned, so a byte from 0x80 up keeps its value even where char is signed.
    node.low = static_cast<unsigned char>(byte);
    node_ = std::make_shared<const ExprNode>(std::move(node));
}

Expr makeGroup(ExprKind kind, std::vector<Expr> children) {
    // A group of one is the item itself. Its value is therefore the item's own, not a list of one,
    // and an action over it must not expect a list.
    if (children.size() == 1) {
        return std::move(children.front());
    }
    ExprNode node;
    node.kind = kind;
    node.children = std::move(children);
    return make(std::move(node));
}

Expr opt(Expr item) {
    return wrap(ExprKind::optional, std::move(item));
}

Expr star(Expr item) {
    return wrap(ExprKind::zeroOrMore, std::move(item));
}

Expr plus(Expr item) {
    return wrap(ExprKind::oneOrMore, std::move(item));
}

// Both bounds are inclusive, so rep(2, 2, item) means exactly two.
Expr rep(int min, int max, Expr item) {
    ExprNode node = nodeOver(ExprKind::repeat, std::move(item));
    node.min = min;
    node.max = max;
    return make(std::move(node));
}

Expr ahead(Expr item) {
    return wrap(ExprKind::ahead, std::move(item));
}

Expr lit(std::string_view text) {
    // A single character becomes a byte node, the same as writing the char itself; an empty text
    // stays a literal node.
    if (text.size() == 1) {
        return Expr(text.front());
    }
    ExprNode node;
    node.kind = ExprKind::literal;
    node.text = std::string(text);
    return make(std::move(node));
}

// Stays a literal node even for one character, because a byte node is an exact match and would
// lose ignore_case.
Expr ilit(std::string_view text) {
    ExprNode node;
    node.kind = ExprKind::literal;
    node.text = std::string(text);
    node.ignore_case = true;
    return make(std::move(node));
}

Expr range(unsigned char low, unsigned char high) {
    ExprNode node;
    node.kind = ExprKind::range;
    node.low = low;
    node.high = high;
    return make(std::move(node));
}

Expr chars(const CharClass& members) {
    ExprNode node;
    node.kind = ExprKind::byteClass;
    node.chars = members;
    return make(std::move(node));
}

Expr act(Expr item, Action action) {
    return withAction(std::move(item), action, ItemValues::read);
}

Expr onMatch(Expr item, Action action) {
    return withAction(std::move(item), action, ItemValues::unread);
}

Expr passOn(Expr item, Action action) {
    return withAction(std::move(item), action, ItemValues::passedOn);
}

Expr keeping(Expr item, std::initializer_list<DataField> fields) {
    ExprNode node = nodeOver(ExprKind::keeping, std::move(item));
    // The fields are copied because the array behind an initializer_list doesn't outlive the
    // caller's full expression.
    node.kept_fields.assign(fields.begin(), fields.end());
    return make(std::move(node));
}

}  // namespace ortane::grammar
