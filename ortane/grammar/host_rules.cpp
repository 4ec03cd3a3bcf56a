// Hosts and ports: domain names, IPv4 dotted quads, bracketed IPv6 references, a token fallback,
// and the Via sent-by form. Each host rule stores the host and its kind in the parse record.
#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

using enum Rule;

// Fills the parse record whether or not the value is read, and makes the heap-held HostValue only
// when it is. The capitals flag is only raised here, so a lower-cased host stored later leaves it
// set.
GrammarValue storeHost(ActionContext& context, std::string host, const char* host_type,
                       bool lower_cased) {
    context.data().host_type = host_type;
    if (!lower_cased) {
        context.data().host_may_have_capitals = true;
    }
    if (!context.valueRead()) {
        context.data().host = std::move(host);
        return {};
    }
    context.data().host = host;
    return HostValue{host_type, std::move(host)};
}

GrammarValue storeHostname(ActionContext& context) {
    return storeHost(context, lowerCaseAscii(context.text()), "domain", true);
}

GrammarValue storeHostToken(ActionContext& context) {
    return storeHost(context, std::string(context.text()), "domain", false);
}

// Digits and dots have no letter case, so the text counts as lower-cased without conversion.
GrammarValue storeIPv4(ActionContext& context) {
    return storeHost(context, std::string(context.text()), "IPv4", true);
}

// Runs for IPv6address and again for the IPv6reference around it, so "[::1]" leaves the text with
// its brackets in the record. Hex digits may be capitals.
GrammarValue storeIPv6(ActionContext& context) {
    return storeHost(context, std::string(context.text()), "IPv6", false);
}

// The Via host keeps the letter case it was written in.
GrammarValue storeViaHost(ActionContext& context) {
    // The alternative that matched has already stored its kind and text, lower-cased for a
    // hostname; only the text is replaced.
    context.data().host = std::string(context.text());
    context.data().host_may_have_capitals = true;
    return std::move(context.value());
}

GrammarValue storePort(ActionContext& context) {
    context.data().port = GrammarParser::parseInt(context.text());
    return {};
}

GrammarValue storeViaPort(ActionContext& context) {
    std::int64_t port = GrammarParser::parseInt(context.text());
    context.data().port = port;
    return port;
}

// n optional ":" h16 groups in a row.
std::vector<Expr> optionalGroups(int n) {
    // On "1:2::3" the first optional takes ":2"; the next finds no hex digit after its colon and
    // gives the colon back, leaving "::" whole.
    return std::vector<Expr>(n, opt(seq(':', h16)));
}

Expr groupsThenDoubleColon(int groups, Expr tail) {
    std::vector<Expr> items{h16};
    for (Expr& group : optionalGroups(groups)) {
        items.push_back(std::move(group));
    }
    items.push_back(lit("::"));
    items.push_back(std::move(tail));
    return makeGroup(ExprKind::sequence, std::move(items));
}

// The first alternative that matches wins, so the bare "::" comes after the longer forms that
// begin with it; placed first, it would leave the 1 of "::1" unread. Each form with "::" spells
// out at most seven 16-bit groups, ls32 counting as two. "1::2" falls through to the form with
// five optional groups and an h16 tail.
Expr ipv6Alternatives() {
    Expr double_colon = lit("::");
    return choice(seq(h16, ':', h16, ':', h16, ':', h16, ':', h16, ':', h16, ':', ls32),
                  seq(double_colon, h16, ':', h16, ':', h16, ':', h16, ':', h16, ':', ls32),
                  seq(double_colon, h16, ':', h16, ':', h16, ':', h16, ':', ls32),
                  seq(double_colon, h16, ':', h16, ':', h16, ':', ls32),
                  seq(double_colon, h16, ':', h16, ':', ls32), seq(double_colon, h16, ':', ls32),
                  seq(double_colon, ls32), seq(double_colon, h16), double_colon,
                  seq(h16, double_colon, h16, ':', h16, ':', h16, ':', h16, ':', ls32),
                  groupsThenDoubleColon(1, seq(h16, ':', h16, ':', h16, ':', ls32)),
                  groupsThenDoubleColon(2, seq(h16, ':', h16, ':', ls32)),
                  groupsThenDoubleColon(3, seq(h16, ':', ls32)), groupsThenDoubleColon(4, ls32),
                  groupsThenDoubleColon(5, h16), makeGroup(ExprKind::sequence, [] {
                      std::vector<Expr> items{h16};
                      for (Expr& group : optionalGroups(6)) {
                          items.push_back(std::move(group));
                      }
                      items.push_back(lit("::"));
                      return items;
                  }()));
}

Expr label() {
    return star(choice('-', alphanum, '_'));
}

}  // namespace

void defineHostRules(GrammarBuilder& g) {
    // hostname precedes IPv4address so that "1.2.3.4.com" is taken whole instead of ending after
    // the 4. A plain quad still gets to IPv4address, because toplabel must begin with a letter.
    g.rule(host, choice(hostname, IPv4address, IPv6reference, hosttoken), kMemo);
    // A label followed by "." joins the repetition only when another label follows, so that
    // "a.b." ends in the label b and its final dot.
    g.rule(hostname,
           onMatch(seq(star(seq(domainlabel, '.', ahead(alphanum))), toplabel, opt('.')),
                   storeHostname),
           kMemo);
    g.rule(domainlabel, seq(alphanum, label()));
    g.rule(toplabel, seq(ALPHA, label()));
    g.rule(IPv4address,
           onMatch(seq(dec_octet, '.', dec_octet, '.', dec_octet, '.', dec_octet), storeIPv4),
           kMemo);
    // Longer readings come first. "256" fails the first three alternatives and matches as 25,
    // leaving the 6 unread.
    g.rule(dec_octet,
           choice(seq(lit("25"), range('0', '5')), seq('2', range('0', '4'), DIGIT),
                  seq('1', DIGIT, DIGIT), seq(range('1', '9'), DIGIT), DIGIT),
           kMemo);
    g.rule(IPv6reference, onMatch(seq('[', IPv6address, ']'), storeIPv6), kMemo);
    g.rule(IPv6address, onMatch(ipv6Alternatives(), storeIPv6), kMemo);
    g.token(h16, "h16", seq(HEXDIG, opt(HEXDIG), opt(HEXDIG), opt(HEXDIG)), kMemo);
    g.rule(ls32, choice(seq(h16, ':', h16), IPv4address), kMemo);
    g.rule(hostport, seq(host, opt(seq(':', port))), kMemo);
    // Zero digits are enough, so a host followed by a bare colon matches and storePort gets an
    // empty text.
    g.rule(port, onMatch(rep(0, 5, DIGIT), storePort));
    g.rule(via_host, passOn(choice(IPv4address, hostname, IPv6reference), storeViaHost));
    g.rule(via_port, onMatch(rep(0, 5, DIGIT), storeViaPort));
    g.rule(sent_by, seq(via_host, opt(seq(COLON, via_port))));
    g.rule(hosttoken, onMatch(token_nodot, storeHostToken), kInternal);
}

}  // namespace ortane::grammar
