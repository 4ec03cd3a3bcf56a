// Productions no received message needs but that can be started by name: a message body as
// bytes, comments, separator characters, lower-case hex digits, UUIDs and their URI form, and
// extension headers.
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/message_rules.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// Comments nest; deeper than this a comment no longer matches, so that no input can run the
// parser out of stack.
constexpr int kMaxCommentDepth = 32;

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

GrammarValue storeUuid(ActionContext& context) {
    context.data().rare().uuid = std::string(context.text());
    return {};
}

// LPAREN *(ctext / quoted-pair / comment) RPAREN, written out level by level instead of as a
// recursive rule: the innermost level admits no further comment.
Expr commentLevels(int depth) {
    if (depth == 1) {
        return seq(LPAREN, star(choice(ctext, quoted_pair)), RPAREN);
    }
    return seq(LPAREN, star(choice(ctext, quoted_pair, commentLevels(depth - 1))), RPAREN);
}

void defineBytesAndComments(GrammarBuilder& g) {
    g.token(OCTET, "OCTET", range(0x00, 0xFF));
    g.rule(message_body, star(OCTET));
    g.rule(comment, commentLevels(kMaxCommentDepth));
    g.rule(ctext,
           choice(range(0x21, 0x27), range(0x2A, 0x5B), range(0x5D, 0x7E), UTF8_NONASCII, LWS));
    g.rule(separators, choice('\t', ' ', '"', '(', ')', ',', '/', ':', ';', '<', '=', '>', '?', '@',
                              '[', '\\', ']', '{', '}'));
    g.rule(LHEX, choice(DIGIT, range('a', 'f')));
}

void defineUuids(GrammarBuilder& g) {
    g.rule(uuid_URI, seq(lit("uuid:"), uuid));
    g.token(uuid, "uuid",
            onMatch(seq(hex8, '-', hex4, '-', hex4, '-', hex4, '-', hex12), storeUuid));
    g.rule(hex4, rep(4, 4, HEXDIG));
    g.rule(hex8, seq(hex4, hex4));
    g.rule(hex12, seq(hex4, hex4, hex4));
}

void defineExtensionHeader(GrammarBuilder& g) {
    g.rule(extension_header, seq(header_name, HCOLON, header_value));
    g.rule(header_name, onMatch(token, matchedText), kInternal);
    g.rule(header_value, star(choice(TEXT_UTF8char, UTF8_CONT, LWS)));
}

}  // namespace

void defineFurtherProductionRules(GrammarBuilder& grammar) {
    defineBytesAndComments(grammar);
    defineUuids(grammar);
    defineExtensionHeader(grammar);
}

}  // namespace ortane::grammar
