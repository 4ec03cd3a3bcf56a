// The header fields that transactions, authentication, subscriptions and calls read: Via here,
// the challenges and the event and call headers in their own files.
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

void defineChallengeRules(GrammarBuilder& grammar);
void defineEventHeaderRules(GrammarBuilder& grammar);

namespace {

using enum Rule;

GrammarValue record(ActionContext& context) {
    return context.parser().sharedData();
}

GrammarValue nothing(ActionContext&) {
    return {};
}

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

GrammarValue storeProtocol(ActionContext& context) {
    // The keyword gives its own spelling, "sip" yields "SIP"; any other name stays as written.
    std::string protocol(*context.value().asText());
    context.data().protocol = protocol;
    return protocol;
}

GrammarValue storeBranch(ActionContext& context) {
    GrammarValue branch = std::move(context.item(2));
    context.data().branch = std::string(*branch.asText());
    return branch;
}

void defineViaRules(GrammarBuilder& g) {
    // A response belongs to the transaction named by its topmost via-parm, so a later via-parm
    // of the same value does not replace the branch of the first.
    g.rule(Via, onMatch(seq(via_param, star(seq(COMMA, keeping(via_param, {&ParsedData::branch})))),
                        record));
    g.rule(via_param, seq(sent_protocol, LWS, sent_by, star(seq(SEMI, via_params))), kMemo);
    g.rule(via_params,
           choice(via_ttl, via_maddr, via_received, via_branch, response_port, via_extension));
    g.rule(via_ttl, onMatch(seq(ilit("ttl"), EQUAL, ttl), nothing));
    g.rule(via_maddr, onMatch(seq(ilit("maddr"), EQUAL, host), nothing));
    g.rule(via_received,
           onMatch(seq(ilit("received"), EQUAL, choice(IPv4address, IPv6address)), nothing));
    g.rule(via_branch, act(seq(ilit("branch"), EQUAL, token), storeBranch));
    g.rule(response_port, onMatch(seq(ilit("rport"), EQUAL, rep(0, 5, DIGIT)), nothing));
    g.rule(via_extension, onMatch(generic_param, nothing), kInternal);

    g.rule(sent_protocol, seq(protocol_name, SLASH, protocol_version, SLASH, transport));
    g.rule(protocol_name, act(choice(ilit("SIP"), token), storeProtocol));
    g.rule(protocol_version, onMatch(token, matchedText), kInternal);
    g.rule(transport,
           onMatch(choice(ilit("UDP"), ilit("TCP"), ilit("TLS"), ilit("SCTP"), other_transport),
                   nothing));
}

}  // namespace

void defineTransactionHeaderRules(GrammarBuilder& grammar) {
    defineViaRules(grammar);
    defineChallengeRules(grammar);
    defineEventHeaderRules(grammar);
}

}  // namespace ortane::grammar
