// Name-addresses and display names, request methods, the From/To tag, the early-only flag of
// Replaces and media subtypes.
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// token *( LWS token ): the tokens joined by single spaces, however they were separated.
GrammarValue joinTokens(ActionContext& context) {
    // Item 0 is the first token and item 1 the list of repeats, each a pair of white space and
    // token, hence at(1). A single token leaves that list empty.
    std::string name(*context.item(0).asText());
    for (const GrammarValue& group : *context.item(1).asList()) {
        name += ' ';
        name += *group.asList()->at(1).asText();
    }
    return name;
}

// Item 1 is the name itself, between the two runs of white space, and holds either the joined
// tokens or the quoted text.
GrammarValue storeDisplayName(ActionContext& context) {
    std::string name(*context.item(1).asText());
    // The record needs the name in both cases. When no one reads the rule's value the string can
    // be moved there; otherwise it is copied and also returned.
    if (!context.valueRead()) {
        context.data().display_name = std::move(name);
        return {};
    }
    context.data().display_name = name;
    return name;
}

GrammarValue storeMethod(ActionContext& context) {
    std::string_view method = context.text();
    context.data().method_str = std::string(method);
    return method;
}

// The tag gets its own field rather than a place in params, so the action that builds a From or To
// header has to add it.
GrammarValue storeTag(ActionContext& context) {
    context.data().tag = std::string(*context.item(2).asText());
    return {};
}

}  // namespace

void defineNameAddrRules(GrammarBuilder& g) {
    g.rule(name_addr, seq(opt(display_name), LAQUOT, SIP_URI, RAQUOT), kMemo);
    // White space after the last token is not followed by another token, so that repeat fails and
    // the closing star(LWS) takes it, leaving "<" next for name_addr.
    g.rule(display_name,
           act(seq(star(LWS),
                   choice(act(seq(token, star(seq(LWS, token))), joinTokens), quoted_string_clean),
                   star(LWS)),
               storeDisplayName),
           kMemo);

    // The known methods, matched exactly, come before any other token: "INVITEX" yields INVITE.
    g.rule(Method,
           onMatch(choice(INVITEm, ACKm, OPTIONSm, BYEm, CANCELm, REGISTERm, SUBSCRIBEm, NOTIFYm,
                          REFERm, extension_method),
                   storeMethod),
           kMemo);
    // The match is case-sensitive: "invite" is not this method and falls through to
    // extension_method.
    g.token(INVITEm, "'INVITE'", lit("INVITE"));
    g.token(ACKm, "'ACK'", lit("ACK"));
    g.token(OPTIONSm, "'OPTIONS'", lit("OPTIONS"));
    g.token(BYEm, "'BYE'", lit("BYE"));
    g.token(CANCELm, "'CANCEL'", lit("CANCEL"));
    g.token(REGISTERm, "'REGISTER'", lit("REGISTER"));
    g.token(SUBSCRIBEm, "'SUBSCRIBE'", lit("SUBSCRIBE"));
    g.token(NOTIFYm, "'NOTIFY'", lit("NOTIFY"));
    g.token(REFERm, "'REFER'", lit("REFER"));
    g.rule(extension_method, token, kInternal);

    // The name matches in any case, but "=" and a token are required, so a bare "tag" fails here
    // and is left to generic_param.
    g.rule(tag_param, act(seq(ilit("tag"), EQUAL, token), storeTag), kMemo);
    g.token(early_flag, "'early-only'", lit("early-only"));

    g.rule(m_subtype, choice(extension_token, iana_token));
    g.rule(extension_token, choice(ietf_token, x_token), kMemo);
    g.rule(ietf_token, token, kInternal);
    g.rule(iana_token, token, kInternal);
    // Accepts "x-" in either case, and a token must follow it.
    g.rule(x_token, seq(ilit("x-"), token));
}

}  // namespace ortane::grammar
