// Message first lines (request line, status line), the generic URI forms of absolute URIs and
// the separators that header rules share.
#include "ortane/grammar/message_rules.h"

#include "ortane/grammar/action_context.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// Hands back the shared parse record as the rule's value, so a caller reads the fields that inner
// actions such as storeStatusCode and storeMethod put there.
GrammarValue wholeRecord(ActionContext& context) {
    return context.parser().sharedData();
}

// extension_code has matched exactly three digits by now, so parseInt gets a short plain number:
// "486" stores and returns 486. The range is 0 to 999, because no rule here limits the first
// digit.
GrammarValue storeStatusCode(ActionContext& context) {
    std::int64_t code = GrammarParser::parseInt(context.text());
    context.data().status_code = code;
    return code;
}

GrammarValue storeReasonPhrase(ActionContext& context) {
    std::string_view phrase = context.text();
    context.data().reason_phrase = std::string(phrase);
    return phrase;
}

// Keeps the scheme as written, without lower-casing, and passes the match's own value on
// unchanged.
GrammarValue storeScheme(ActionContext& context) {
    context.data().scheme = std::string(context.text());
    return std::move(context.value());
}

// Separators give their character whatever white space they took.
GrammarValue commaText(ActionContext&) {
    return ",";
}
GrammarValue slashText(ActionContext&) {
    return "/";
}
GrammarValue starText(ActionContext&) {
    return "*";
}
GrammarValue quoteText(ActionContext&) {
    return "\"";
}
GrammarValue colonText(ActionContext&) {
    return ":";
}
GrammarValue openText(ActionContext&) {
    return "(";
}
GrammarValue closeText(ActionContext&) {
    return ")";
}

void defineFirstLines(GrammarBuilder& g) {
    // Alternatives are tried in order, so a text is read as a request only after it failed as a
    // status line.
    g.rule(Request_Response, choice(Status_Line, Request_Line));
    g.rule(Status_Line, onMatch(seq(SIP_Version, SP, Status_Code, SP, Reason_Phrase), wholeRecord));
    g.rule(Request_Line, onMatch(seq(Method, SP, Request_URI, SP, SIP_Version), wholeRecord));
    g.rule(Status_Code, onMatch(extension_code, storeStatusCode));
    g.rule(extension_code, rep(3, 3, DIGIT));
    // The star also matches nothing, so a status line that ends right after the second space is
    // valid and stores an empty phrase. That space itself is still required.
    g.rule(Reason_Phrase,
           onMatch(star(choice(reserved, unreserved, escaped, UTF8_NONASCII, UTF8_CONT, SP, HTAB)),
                   storeReasonPhrase));
    // SIP_URI has to come first: scheme also matches "sip", so absoluteURI in front would take SIP
    // addresses in their generic form.
    g.rule(Request_URI, choice(SIP_URI, absoluteURI));
}

void defineUriForms(GrammarBuilder& g) {
    g.rule(absoluteURI, onMatch(seq(scheme, ':', choice(hier_part, opaque_part)), wholeRecord),
           kMemo);
    g.rule(scheme, passOn(seq(ALPHA, star(choice(ALPHA, DIGIT, '+', '-', '.'))), storeScheme));
    // net_path must be tried before abs_path, which would also accept "//host/x" by reading an
    // empty first segment followed by "host".
    g.rule(hier_part, seq(choice(net_path, abs_path), opt(seq('?', query))));
    g.rule(net_path, seq(lit("//"), authority, opt(abs_path)));
    g.rule(abs_path, seq('/', path_segments), kMemo);
    // srvr matches the empty text, so reg_name is never reached from here.
    g.rule(authority, choice(srvr, reg_name));
    g.rule(srvr, opt(seq(opt(userinfo), hostport)));
    g.rule(reg_name, plus(choice(unreserved, escaped, '$', ',', ';', ':', '@', '&', '=', '+')));
    g.rule(path_segments, seq(segment, star(seq('/', segment))));
    // A segment may be empty. In "a;v=1" the pchar run stops at ";" and "v=1" becomes a param,
    // which works because pchar leaves ";" out.
    g.rule(segment, seq(star(pchar), star(seq(';', param))));
    g.rule(param, star(pchar));
    g.rule(pchar, choice(unreserved, escaped, ':', '@', '&', '=', '+', '$', ','), kMemo);
    g.rule(query, star(uric));
    g.rule(URI, choice(absoluteURI, abs_path), kMemo);
}

void defineSeparators(GrammarBuilder& g) {
    g.rule(COMMA, onMatch(seq(SWS, ',', SWS), commaText), kMemo);
    g.rule(SLASH, onMatch(seq(SWS, '/', SWS), slashText), kMemo);
    g.rule(STAR, onMatch(seq(SWS, '*', SWS), starText));
    // White space is taken only outside the quotes, before the opening one and after the closing
    // one, so blanks within the quoted text stay part of it.
    g.rule(LDQUOT, onMatch(seq(SWS, DQUOTE), quoteText), kMemo);
    g.rule(RDQUOT, onMatch(seq(DQUOTE, SWS), quoteText), kMemo);
    // Only spaces and tabs may stand before the colon, unlike the other separators, which accept
    // SWS there.
    g.rule(HCOLON, onMatch(seq(star(choice(SP, HTAB)), ':', SWS), colonText));
    g.rule(LPAREN, onMatch(seq(SWS, '(', SWS), openText));
    g.rule(RPAREN, onMatch(seq(SWS, ')', SWS), closeText));
}

}  // namespace

// A rule may name another that is defined later, as Request_URI does with absoluteURI.
void defineMessageRules(GrammarBuilder& grammar) {
    defineFirstLines(grammar);
    defineUriForms(grammar);
    defineSeparators(grammar);
    defineNameAddrHeaderRules(grammar);
    defineFurtherProductionRules(grammar);
}

}  // namespace ortane::grammar
