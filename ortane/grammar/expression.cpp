#include "ortane/grammar/expression.h"

namespace ortane::grammar {

namespace {

Expr make(ExprNode node) {
    return Expr(std::make_shared<const ExprNode>(std::move(node)));
}

Expr wrap(ExprKind kind, Expr item) {
    ExprNode node;
    node.kind = kind;
    node.children.push_back(std::move(item));
    return make(std::move(node));
}

}  // namespace

Expr::Expr(Rule rule) {
    ExprNode node;
    node.kind = ExprKind::rule;
    node.rule = rule;
    node_ = std::make_shared<const ExprNode>(std::move(node));
}

Expr::Expr(char byte) {
    ExprNode node;
    node.kind = ExprKind::byte;
    node.low = static_cast<unsigned char>(byte);
    node_ = std::make_shared<const ExprNode>(std::move(node));
}

Expr makeGroup(ExprKind kind, std::vector<Expr> children) {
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

Expr rep(int min, int max, Expr item) {
    ExprNode node;
    node.kind = ExprKind::repeat;
    node.min = min;
    node.max = max;
    node.children.push_back(std::move(item));
    return make(std::move(node));
}

Expr ahead(Expr item) {
    return wrap(ExprKind::ahead, std::move(item));
}

Expr lit(std::string_view text) {
    if (text.size() == 1) {
        return Expr(text.front());
    }
    ExprNode node;
    node.kind = ExprKind::literal;
    node.text = std::string(text);
    return make(std::move(node));
}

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
    ExprNode node;
    node.kind = ExprKind::action;
    node.action = action;
    node.children.push_back(std::move(item));
    return make(std::move(node));
}

Expr onMatch(Expr item, Action action) {
    ExprNode node;
    node.kind = ExprKind::action;
    node.action = action;
    node.action_reads_values = false;
    node.children.push_back(std::move(item));
    return make(std::move(node));
}

Expr keeping(Expr item, std::initializer_list<DataField> fields) {
    ExprNode node;
    node.kind = ExprKind::keeping;
    node.kept_fields.assign(fields.begin(), fields.end());
    node.children.push_back(std::move(item));
    return make(std::move(node));
}

}  // namespace ortane::grammar
