#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "ortane/grammar/expression.h"
#include "ortane/grammar/rule_id.h"

namespace ortane::grammar {

enum RuleOption : unsigned {
    kPlain = 0,
    kMemo = 1u << 0,      // results are memoised per start position once the rule is re-entered
    kInternal = 1u << 1,  // reached only from other rules: no entry in the rule-name table
};

struct RuleDefinition {
    std::optional<Expr> body;  // none until defined
    std::string_view alias;    // token rules: the name failures inside are reported under
    bool token = false;
    bool memo = false;
    bool named = true;
};

// Collects the rule definitions of every rule family; the grammar tables are derived from them.
//
// Adding rules: list the rule in ORTANE_GRAMMAR_RULES (rule_id.h), define it in a family file
//   g.rule(hostport, seq(host, opt(seq(':', port))), kMemo);
//   g.token(DIGIT, "DIGIT", range('0', '9'), kMemo);
// with act/onMatch/passOn actions that write the parse record, and call the family's define
// function from buildSipGrammar. First-byte sets, dispatch tables, literal and expected-name
// tables, and the parser's shortcuts (plain bytes, plain runs, quiet optional parts) follow from
// the definitions; nothing is written by hand.
class GrammarBuilder {
public:
    void rule(Rule id, Expr body, unsigned options = kPlain);
    // A token rule: every failure inside it is reported under `alias`.
    void token(Rule id, std::string_view alias, Expr body, unsigned options = kPlain);

    const RuleDefinition& definition(Rule id) const { return definitions_[index(id)]; }

private:
    std::array<RuleDefinition, kRuleCount> definitions_;
};

// The rule families; each defines its rules in the builder.
void defineBaseRules(GrammarBuilder& grammar);
void defineHostRules(GrammarBuilder& grammar);
void defineSipUriRules(GrammarBuilder& grammar);
void defineNameAddrRules(GrammarBuilder& grammar);
void defineMessageRules(GrammarBuilder& grammar);
void defineTransactionHeaderRules(GrammarBuilder& grammar);
void defineValueHeaderRules(GrammarBuilder& grammar);

// All families in one builder.
GrammarBuilder buildSipGrammar();

}  // namespace ortane::grammar
