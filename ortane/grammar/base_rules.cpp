// Characters, separators, white space, tokens, quoted strings, generic parameters and the SIP
// version: the bottom layer every other rule is built from.
#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// Gives the whole match as one text. When the input is not pure ASCII, text() also checks the
// UTF-8 and ends the parse as failed if it is malformed.
GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

// Folds any run of linear white space into one space, so a match of CR LF TAB has the value " ".
GrammarValue oneSpace(ActionContext&) {
    return " ";
}

// Separators give their character whatever white space they took.
GrammarValue colonText(ActionContext&) {
    return ":";
}
GrammarValue equalText(ActionContext&) {
    return "=";
}
GrammarValue semiText(ActionContext&) {
    return ";";
}
GrammarValue laquotText(ActionContext&) {
    return "<";
}
GrammarValue raquotText(ActionContext&) {
    return ">";
}

// A lead byte and its continuation bytes, one flat list of one-character texts.
GrammarValue flattenUtf8(ActionContext& context) {
    GrammarList flat;
    for (GrammarValue& item : context.items()) {
        if (GrammarList* continuation = item.asList()) {
            for (GrammarValue& byte : *continuation) {
                flat.push_back(std::move(byte));
            }
        } else {
            flat.push_back(std::move(item));
        }
    }
    return flat;
}

// These are the characters SWS can match: the space and tab of WSP and the two bytes of CRLF.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The content between the quotes with each quoted pair replaced by the character it escapes.
GrammarValue cleanQuotedString(ActionContext& context) {
    std::string_view text = context.text();
    // The quoted expression begins with SWS, so the match may hold white space before the opening
    // quote. It must go first, or the cut below would take off a space instead of the quote.
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    // Both quotes are part of every match, so at least two characters are left here; an empty
    // quoted string "" gives an empty text.
    text = text.substr(1, text.size() - 2);
    std::string clean;
    clean.reserve(text.size());
    // The runs between quoted pairs are copied whole; a backslash at the very end stays.
    while (!text.empty()) {
        const std::size_t backslash = text.find('\\');
        if (backslash == std::string_view::npos || backslash + 1 == text.size()) {
            clean += text;
            break;
        }
        // For a\"b the backslash is at 1: the run a is copied, then the quote at 2, and three
        // characters are dropped, leaving b for the next round. Since the escaped character is
        // skipped too, the second of two backslashes never starts another pair.
        clean += text.substr(0, backslash);
        clean += text[backslash + 1];
        text.remove_prefix(backslash + 2);
    }
    return clean;
}

// Copies a text or a host into the parameter's own value; a value of another kind becomes
// monostate.
ParamValue toParamValue(const GrammarValue& value) {
    if (auto text = value.asText()) {
        return std::string(*text);
    }
    if (const HostValue* host = value.asHost()) {
        return *host;
    }
    return std::monostate{};
}

// token [ EQUAL gen_value ]: stores the parameter under its lower-cased name.
GrammarValue storeGenericParam(ActionContext& context) {
    std::string name = lowerCaseAscii(*context.item(0).asText());
    ParamValue value;
    // An absent optional part gives no list, so a bare name such as lr is stored with a
    // default-constructed value. When present, the list holds the EQUAL text at 0 and the
    // gen_value at 1.
    if (GrammarList* assignment = context.item(1).asList()) {
        value = toParamValue(assignment->at(1));
    }
    // The name is already lower-cased, so Branch and BRANCH get here too. The value is copied to
    // the record's own field before the next statement moves it away.
    if (name == "branch") {
        context.data().branch = paramText(value);
    }
    context.data().params.set(std::move(name), std::move(value));
    return {};
}

void defineCharacters(GrammarBuilder& g) {
    g.token(DIGIT, "DIGIT", range('0', '9'), kMemo);
    g.rule(HEXDIG, chars(hexDigitsClass()));
    g.token(ALPHA, "ALPHA", chars(lettersClass()), kMemo);
    g.token(alphanum, "alphanum", chars(lettersDigitsClass()), kMemo);
    g.token(escaped, "'%'", onMatch(seq('%', HEXDIG, HEXDIG), matchedText), kMemo);
    g.token(mark, "mark", choice('-', '_', '.', '!', '~', '*', '\'', '(', ')'));
    g.rule(unreserved, choice(alphanum, mark), kMemo);
    g.token(reserved, "reserved", choice(';', '/', '?', ':', '@', '&', '=', '+', '$', ','), kMemo);
    g.rule(uric, choice(reserved, unreserved, escaped), kMemo);
    // This is reserved without the slash, plus unreserved and escaped. It keeps opaque_part from
    // starting with a slash, though later characters may be one: a/b matches, /a does not.
    g.rule(uric_no_slash, choice(unreserved, escaped, ';', '?', ':', '@', '&', '=', '+', '$', ','));
    g.rule(opaque_part, seq(uric_no_slash, star(uric)));
    g.token(UTF8_CONT, "UTF8_CONT", range(0x80, 0xBF), kMemo);
    // The lead byte decides how many continuation bytes must follow, from one to five. For E2 82
    // AC the second alternative gives the lead byte and a nested list of two, which flattenUtf8
    // turns into three items. The lead ranges don't overlap, so at most one alternative can match.
    g.rule(
        UTF8_NONASCII,
        act(choice(seq(range(0xC0, 0xDF), UTF8_CONT), seq(range(0xE0, 0xEF), rep(2, 2, UTF8_CONT)),
                   seq(range(0xF0, 0xF7), rep(3, 3, UTF8_CONT)),
                   seq(range(0xF8, 0xFB), rep(4, 4, UTF8_CONT)),
                   seq(range(0xFC, 0xFD), rep(5, 5, UTF8_CONT))),
            flattenUtf8),
        kMemo);
}

void defineWhiteSpaceAndSeparators(GrammarBuilder& g) {
    g.token(SP, "' '", ' ', kMemo);
    g.token(HTAB, "'\\t'", '\t', kMemo);
    g.rule(WSP, choice(SP, HTAB), kMemo);
    g.token(CRLF, "'\\r\\n'", lit("\r\n"));
    // A line break counts as white space only when a space or tab follows it, so a CRLF before a
    // letter is not LWS. With no CRLF after the first blanks, the optional part matches nothing
    // and plus(WSP) takes those blanks itself.
    g.rule(LWS, onMatch(seq(opt(seq(star(WSP), CRLF)), plus(WSP)), oneSpace), kMemo);
    g.rule(SWS, opt(LWS));
    g.rule(COLON, onMatch(seq(SWS, ':', SWS), colonText));
    g.rule(EQUAL, onMatch(seq(SWS, '=', SWS), equalText), kMemo);
    g.rule(SEMI, onMatch(seq(SWS, ';', SWS), semiText), kMemo);
    // White space is taken only outside the angle brackets, before the opening one and after the
    // closing one; what stands between them must account for its own.
    g.rule(LAQUOT, onMatch(seq(SWS, '<'), laquotText), kMemo);
    g.rule(RAQUOT, onMatch(seq('>', SWS), raquotText), kMemo);
    g.token(DQUOTE, "DQUOTE", '"', kMemo);
}

void defineTokensAndQuotedStrings(GrammarBuilder& g) {
    g.rule(token,
           onMatch(plus(choice(alphanum, '-', '.', '!', '%', '*', '_', '+', '`', '\'', '~')),
                   matchedText),
           kMemo);
    // The same set as token without the dot, so on a.b it stops after a.
    g.rule(
        token_nodot,
        onMatch(plus(choice(alphanum, '-', '!', '%', '*', '_', '+', '`', '\'', '~')), matchedText),
        kMemo);
    // Both rules below share this expression and differ only in value: quoted_string keeps the
    // quotes and any leading white space, quoted_string_clean drops them and resolves the quoted
    // pairs.
    Expr quoted = seq(SWS, DQUOTE, star(choice(qdtext, quoted_pair)), DQUOTE);
    g.rule(quoted_string, onMatch(quoted, matchedText), kMemo);
    g.rule(quoted_string_clean, onMatch(quoted, cleanQuotedString), kMemo);
    // The ranges leave out 0x22, the quote, and 0x5C, the backslash. That lets the repetition stop
    // at the closing quote and leaves a backslash to quoted_pair.
    g.rule(qdtext, choice(LWS, '!', range(0x23, 0x5B), range(0x5D, 0x7E), UTF8_NONASCII), kMemo);
    // Any ASCII character may be escaped except line feed (0x0A) and carriage return (0x0D).
    g.token(quoted_pair, "'\\'",
            seq('\\', choice(range(0x00, 0x09), range(0x0B, 0x0C), range(0x0E, 0x7F))), kMemo);
    g.rule(generic_param, act(seq(token, opt(seq(EQUAL, gen_value))), storeGenericParam), kMemo);
    // The choice is ordered, so example.com is taken as a token and stored as text. The later
    // alternatives get their turn only when the value doesn't start with a token character.
    g.rule(gen_value, choice(token, host, quoted_string));
    g.rule(SIP_Version, seq(ilit("SIP"), '/', plus(DIGIT), '.', plus(DIGIT)), kMemo);
}

}  // namespace

// The order of these calls doesn't matter to the expressions: they refer to rules by id, so one
// may name a rule defined later, as quoted does with qdtext, or in another layer, as gen_value
// does with host.
void defineBaseRules(GrammarBuilder& grammar) {
    defineCharacters(grammar);
    defineWhiteSpaceAndSeparators(grammar);
    defineTokensAndQuotedStrings(grammar);
}

}  // namespace ortane::grammar
