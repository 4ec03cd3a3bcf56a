// Single-value and list headers: Call-ID, CSeq, the integer headers, Content-Type, the token
// lists (Require, Proxy-Require, Supported, Content-Encoding, Content-Disposition) and Subject.
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// Takes the input's own span, so letter case and inner white space stay as written. Bytes that are
// not valid UTF-8 end the whole parse in context.text().
GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

// The rules using this match digits only, so 0 means either a zero or a number too large for 64
// bits, which parseInt turns into 0.
GrammarValue matchedNumber(ActionContext& context) {
    return GrammarParser::parseInt(context.text());
}

GrammarValue storeCSeqNumber(ActionContext& context) {
    context.data().cseq = GrammarParser::parseInt(context.text());
    return {};
}

// Gives the record the inner rules wrote to in place of the sequence's own value. It has to run
// after them, as an action on the enclosing sequence does.
GrammarValue wholeRecord(ActionContext& context) {
    return context.parser().sharedData();
}

void defineCallIdAndCSeq(GrammarBuilder& g) {
    g.rule(word,
           onMatch(plus(choice(alphanum, '-', '.', '!', '%', '*', '_', '+', '`', '\'', '~', '(',
                               ')', '<', '>', ':', '\\', '"', '/', '[', ']', '?', '{', '}')),
                   matchedText),
           kMemo);
    // '@' is not among the characters of word, so at most one is matched: "a@b@c" stops after
    // "a@b", and a parse that must take the whole input fails.
    g.rule(Call_ID, onMatch(seq(word, opt(seq('@', word))), matchedText));
    g.rule(CSeq, onMatch(seq(CSeq_value, LWS, CSeq_method), wholeRecord));
    // Left without kMemo: a memo hit returns the stored value without running the action, so cseq
    // would not be written again.
    g.rule(CSeq_value, onMatch(plus(DIGIT), storeCSeqNumber));
    g.rule(CSeq_method, Method, kInternal);
}

void defineIntegerHeaders(GrammarBuilder& g) {
    g.rule(delta_seconds, onMatch(plus(DIGIT), matchedNumber), kMemo);
    g.rule(Content_Length, onMatch(plus(DIGIT), matchedNumber));
    g.rule(Max_Forwards, onMatch(plus(DIGIT), matchedNumber));
    g.rule(Expires, delta_seconds);
    g.rule(Min_Expires, delta_seconds);
}

// A type keyword that begins a longer token ends the type there: "video2/x" is no media type.
void defineContentType(GrammarBuilder& g) {
    g.rule(Content_Type, onMatch(media_type, matchedText));
    // A ';' with no parameter after it is given back by the failing inner sequence: "text/plain;"
    // matches up to "text/plain".
    g.rule(media_type, seq(m_type, SLASH, m_subtype, star(seq(SEMI, m_parameter))));
    g.rule(m_type, choice(discrete_type, composite_type));
    g.rule(discrete_type, choice(ilit("audio"), ilit("application"), ilit("image"), ilit("message"),
                                 ilit("text"), ilit("video"), extension_token));
    g.rule(composite_type, choice(ilit("message"), ilit("multipart"), extension_token));
    g.rule(m_parameter, seq(m_attribute, EQUAL, m_value));
    g.rule(m_attribute, token, kInternal);
    g.rule(m_value, choice(token, quoted_string));
}

void defineTokenLists(GrammarBuilder& g) {
    g.rule(option_tag, token, kMemo | kInternal);
    g.rule(content_coding, token, kMemo | kInternal);
    g.rule(Require, seq(option_tag, star(seq(COMMA, option_tag))));
    g.rule(Proxy_Require, seq(option_tag, star(seq(COMMA, option_tag))));
    g.rule(Supported, opt(seq(option_tag, star(seq(COMMA, option_tag)))));
    g.rule(Content_Encoding, seq(content_coding, star(seq(COMMA, content_coding))));

    g.rule(Content_Disposition, seq(disp_type, star(seq(SEMI, disp_param))));
    g.rule(disp_type, choice(ilit("alert"), ilit("icon"), ilit("render"), ilit("session"),
                             disp_extension_token));
    g.rule(disp_extension_token, token, kInternal);
    // A handling parameter is matched and kept out of the record; any other goes to params.
    g.rule(disp_param, choice(handling_param, generic_param));
    // Needs '=' and a value. A bare "handling" fails here with the cursor back at its start, and
    // disp_param goes on to generic_param.
    g.rule(handling_param, seq(ilit("handling"), EQUAL,
                               choice(ilit("optional"), ilit("required"), other_handling)));
    g.rule(other_handling, token, kInternal);
}

void defineSubject(GrammarBuilder& g) {
    g.rule(TEXT_UTF8char, choice(range(0x21, 0x7E), UTF8_NONASCII), kMemo);
    // White space is taken only together with a character after it, so trailing white space stays
    // outside: "Hi there " gives "Hi there".
    g.rule(TEXT_UTF8_TRIM,
           onMatch(seq(plus(TEXT_UTF8char), star(seq(star(LWS), TEXT_UTF8char))), matchedText));
    // An absent or indented Subject is null, not an empty text.
    g.rule(Subject, opt(TEXT_UTF8_TRIM));
}

}  // namespace

void defineValueHeaderRules(GrammarBuilder& grammar) {
    defineCallIdAndCSeq(grammar);
    defineIntegerHeaders(grammar);
    defineContentType(grammar);
    defineTokenLists(grammar);
    defineSubject(grammar);
}

}  // namespace ortane::grammar
