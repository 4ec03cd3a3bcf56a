#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/grammar/char_class.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/rule_id.h"

namespace ortane {
class ParsedData;
}

namespace ortane::grammar {

class ActionContext;

// Runs after its expression matched; its result becomes the expression's value.
using Action = GrammarValue (*)(ActionContext&);
// A text field of the parse record that an expression leaves as it found it.
using DataField = std::optional<std::string> ParsedData::*;

enum class ExprKind : std::uint8_t {
    byte,        // one exact byte
    literal,     // a multi-byte literal, exact or ignoring ASCII case
    range,       // one byte in low..high
    byteClass,   // one byte of a CharClass
    rule,        // a call of another rule
    sequence,    // e1 e2 ... en
    choice,      // e1 / e2 / ... / en, ordered
    optional,    // [e]
    zeroOrMore,  // *e
    oneOrMore,   // 1*e
    repeat,      // min*max e
    ahead,       // matches when e matches here, consumes nothing
    action,      // e with an action
    keeping,     // e, after which some record fields get back their earlier values
};

// What an action does with the values of what it matched.
enum class ItemValues : std::uint8_t {
    read,      // reads them: they are always built
    unread,    // reads only the matched text and the record: they are never built
    passedOn,  // gives them on as its own value: built only when that value is read
};

class Expr;

struct ExprNode {
    ExprKind kind = ExprKind::sequence;
    unsigned char low = 0;   // byte, range
    unsigned char high = 0;  // range
    std::string text;        // literal
    bool ignore_case = false;
    CharClass chars;  // byteClass
    Rule rule{};      // rule
    int min = 0;      // repeat
    int max = 0;      // repeat
    std::vector<Expr> children;
    Action action = nullptr;
    ItemValues item_values = ItemValues::read;
    std::vector<DataField> kept_fields;
};

// A grammar expression, as rule definitions write it:
//   seq(host, opt(seq(':', port)))
// A Rule converts to a call of that rule, a char to an exact one-byte match.
class Expr {
public:
    Expr(Rule rule);
    Expr(char byte);
    explicit Expr(std::shared_ptr<const ExprNode> node) : node_(std::move(node)) {}

    const ExprNode& node() const { return *node_; }

private:
    std::shared_ptr<const ExprNode> node_;
};

Expr makeGroup(ExprKind kind, std::vector<Expr> children);

template <typename... Items>
Expr seq(Items&&... items) {
    return makeGroup(ExprKind::sequence, {Expr(std::forward<Items>(items))...});
}
template <typename... Items>
Expr choice(Items&&... items) {
    return makeGroup(ExprKind::choice, {Expr(std::forward<Items>(items))...});
}
Expr opt(Expr item);
Expr star(Expr item);
Expr plus(Expr item);
Expr rep(int min, int max, Expr item);
Expr ahead(Expr item);
// A literal matched exactly, and one whose ASCII letters match in either case; either way its
// value is the literal as written here.
Expr lit(std::string_view text);
Expr ilit(std::string_view text);
Expr range(unsigned char low, unsigned char high);
Expr chars(const CharClass& members);
// The action sees the element values (a sequence gives the list of its items' values).
Expr act(Expr item, Action action);
// The action reads only the matched text and the record; element values are not even built.
Expr onMatch(Expr item, Action action);
// The action reads only the matched text and the record and gives the element values on as its
// own value (context.value()); they are built only when someone reads that value.
Expr passOn(Expr item, Action action);
Expr keeping(Expr item, std::initializer_list<DataField> fields);

}  // namespace ortane::grammar
