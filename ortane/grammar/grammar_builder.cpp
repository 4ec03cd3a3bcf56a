/*
 * Gathers the grammar's rules into one builder: each family function adds its definitions, and
 * each definition is stored at its rule's index.
 */
#include "ortane/grammar/grammar_builder.h"

#include <array>

namespace ortane {

std::string_view ruleName(Rule rule) {
    // The rule list is expanded into strings in list order, so a name is right only while index()
    // follows that order.
    static constexpr std::array<std::string_view, kRuleCount> names = {
#define ORTANE_RULE_NAME(name) #name,
        ORTANE_GRAMMAR_RULES(ORTANE_RULE_NAME)
#undef ORTANE_RULE_NAME
    };
    return names[index(rule)];
}

namespace grammar {

void GrammarBuilder::rule(Rule id, Expr body, unsigned options) {
    RuleDefinition& definition = definitions_[index(id)];
    // Defining a rule again replaces its earlier body and flags without complaint.
    definition.body = std::move(body);
    definition.memo = (options & kMemo) != 0;
    // Options combine as bits: kMemo | kInternal is 3, giving memo true and named false.
    definition.named = (options & kInternal) == 0;
}

void GrammarBuilder::token(Rule id, std::string_view alias, Expr body, unsigned options) {
    rule(id, std::move(body), options);
    definitions_[index(id)].token = true;
    definitions_[index(id)].alias = alias;
}

GrammarBuilder buildSipGrammar() {
    GrammarBuilder grammar;
    defineBaseRules(grammar);
    defineHostRules(grammar);
    defineSipUriRules(grammar);
    defineNameAddrRules(grammar);
    defineMessageRules(grammar);
    defineTransactionHeaderRules(grammar);
    defineValueHeaderRules(grammar);
    return grammar;
}

}  // namespace grammar
}  // namespace ortane
