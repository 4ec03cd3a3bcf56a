// Name-address headers: From, To, Refer-To and one name-address with parameters give a
// NameAddrHeader; Contact and Record-Route collect one entry per comma-separated element.
#include <memory>

#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/message_rules.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

// Rule names are used bare below; SIP values are written ortane::URI to stay apart from them.
using enum Rule;

void setHeaderParameters(NameAddrHeader& header, const ParsedData& data) {
    header.takeLowerCasedParams(parameterListOf(data.params));
}

// The header object from the record's URI, display name and parameters; none without a URI.
std::shared_ptr<NameAddrHeader> makeHeader(const ParsedData& data) {
    if (!data.uri) {
        return nullptr;
    }
    auto header = std::make_shared<NameAddrHeader>(*data.uri, data.display_name);
    setHeaderParameters(*header, data);
    return header;
}

GrammarValue headerValue(std::shared_ptr<NameAddrHeader> header) {
    if (!header) {
        return std::int64_t{-1};
    }
    return std::shared_ptr<const NameAddrHeader>(std::move(header));
}

GrammarValue buildHeader(ActionContext& context) {
    return headerValue(makeHeader(context.data()));
}

GrammarValue buildTaggedHeader(ActionContext& context) {
    std::shared_ptr<NameAddrHeader> header = makeHeader(context.data());
    if (header && context.data().tag) {
        header->takeLowerCasedParam("tag", *context.data().tag);
    }
    return headerValue(std::move(header));
}

// Room made for the elements of a Contact or Record-Route value with the first one.
constexpr std::size_t kTypicalElementCount = 4;

// One element of Contact or Record-Route: its text and its header object. A built element
// takes the fields it was made from, so the next element starts from an empty record.
GrammarValue appendEntry(ActionContext& context) {
    ParsedData& data = context.data();
    const std::size_t length = context.text().size();
    if (data.multi_header.capacity() == 0) {
        data.multi_header.reserve(kTypicalElementCount);
    }
    MultiHeaderEntry& entry = data.multi_header.emplace_back(
        MultiHeaderEntry{static_cast<std::size_t>(context.start()), length, nullptr});
    if (data.uri) {
        auto header =
            std::make_shared<NameAddrHeader>(std::move(*data.uri), std::move(data.display_name));
        header->takeLowerCasedParams(parameterListOf(std::move(data.params)));
        entry.parsed = std::move(header);
        data.uri.reset();
        data.display_name.reset();
        data.params.clear();
    }
    return std::move(context.value());
}

// The record, whose multi_header holds the elements; -1 when an element has no header object.
GrammarValue entriesOrFailure(ActionContext& context) {
    for (const MultiHeaderEntry& entry : context.data().multi_header) {
        if (!entry.parsed) {
            return std::int64_t{-1};
        }
    }
    return context.parser().sharedData();
}

// "0" ["." 0*3DIGIT] in its shortest decimal form: "0" gives "0.0", "0.500" gives "0.5".
std::string qvalueText(std::string_view written) {
    std::string fraction(written.size() > 2 ? written.substr(2) : std::string_view{});
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return "0." + (fraction.empty() ? std::string("0") : fraction);
}

GrammarValue qvalueNumber(ActionContext& context) {
    return qvalueText(context.text());
}

GrammarValue storeQ(ActionContext& context) {
    context.data().params.set("q", std::string(*context.item(2).asText()));
    return {};
}

GrammarValue storeExpires(ActionContext& context) {
    context.data().params.set("expires", *context.item(2).asInteger());
    return {};
}

// --- URIs of other schemes ------------------------------------------------------------------
//
// From, To and Contact may carry any absolute URI (tel:, urn:, ...). Its text after the scheme
// becomes the host of the URI value, so that the address prints back as it came. The pieces
// the URI-form rules stored are cleared, as the SIP URI rule clears its own.

bool isSipScheme(std::string_view scheme) {
    return scheme == "sip" || scheme == "sips";
}

// A text that has a SIP scheme but failed the SIP URI rule is no URI this stack can use: the
// record keeps no URI and the header gives -1.
void storeAbsoluteUri(ActionContext& context) {
    ParsedData& data = context.data();
    std::string_view text = context.text();
    std::size_t colon = text.find(':');
    std::string scheme = lowerCaseAscii(text.substr(0, colon));
    data.clearAddressFields();
    if (isSipScheme(scheme)) {
        data.uri.reset();
        return;
    }
    data.uri.emplace(scheme, std::nullopt, std::string(text.substr(colon + 1)));
}

GrammarValue storeAbsoluteUriInBrackets(ActionContext& context) {
    storeAbsoluteUri(context);
    return std::move(context.value());
}

// The bare form has no display name; one that a failed name-address alternative stored is
// dropped.
GrammarValue storeBareAbsoluteUri(ActionContext& context) {
    storeAbsoluteUri(context);
    context.data().display_name.reset();
    return std::move(context.value());
}

// Any address a From, To or Contact value may hold, SIP first.
Expr anyAddress() {
    return choice(addr_spec, name_addr, absolute_name_addr, absolute_addr_spec);
}

void defineAbsoluteAddresses(GrammarBuilder& g) {
    g.rule(absolute_name_addr,
           seq(opt(display_name), LAQUOT, passOn(absoluteURI, storeAbsoluteUriInBrackets), RAQUOT),
           kInternal);
    // Without angle brackets a ";", "," or "?" starts the header's own parameters or the next
    // element, never the URI.
    g.rule(absolute_addr_spec,
           passOn(seq(scheme, ':',
                      plus(choice(unreserved, escaped, '/', ':', '@', '&', '=', '+', '$'))),
                  storeBareAbsoluteUri),
           kInternal);
}

void defineSingleAddresses(GrammarBuilder& g) {
    g.rule(From, onMatch(seq(anyAddress(), star(seq(SEMI, from_param))), buildTaggedHeader));
    g.rule(from_param, choice(tag_param, generic_param));
    g.rule(To, onMatch(seq(anyAddress(), star(seq(SEMI, to_param))), buildTaggedHeader));
    g.rule(to_param, choice(tag_param, generic_param));
    g.rule(Refer_To,
           onMatch(seq(choice(addr_spec, name_addr), star(seq(SEMI, generic_param))), buildHeader));
    g.rule(Name_Addr_Header,
           onMatch(seq(star(display_name), LAQUOT, SIP_URI, RAQUOT, star(seq(SEMI, generic_param))),
                   buildHeader));
}

void defineContact(GrammarBuilder& g) {
    g.rule(Contact, onMatch(choice(STAR, seq(contact_param, star(seq(COMMA, contact_param)))),
                            entriesOrFailure));
    g.rule(contact_param, passOn(seq(anyAddress(), star(seq(SEMI, contact_params))), appendEntry),
           kMemo);
    g.rule(contact_params, choice(c_p_q, c_p_expires, contact_extension));
    g.rule(c_p_q, act(seq(ilit("q"), EQUAL, qvalue), storeQ));
    g.rule(qvalue, onMatch(seq('0', opt(seq('.', rep(0, 3, DIGIT)))), qvalueNumber));
    g.rule(c_p_expires, act(seq(ilit("expires"), EQUAL, delta_seconds), storeExpires));
    g.rule(contact_extension, generic_param, kInternal);
}

void defineRoutes(GrammarBuilder& g) {
    g.rule(Record_Route, onMatch(seq(rec_route, star(seq(COMMA, rec_route))), entriesOrFailure));
    g.rule(rec_route, passOn(seq(name_addr, star(seq(SEMI, rr_param))), appendEntry), kMemo);
    g.rule(rr_param, generic_param, kMemo | kInternal);
    g.rule(Route, seq(route_param, star(seq(COMMA, route_param))));
    g.rule(route_param, seq(name_addr, star(seq(SEMI, rr_param))), kMemo);
}

}  // namespace

void defineNameAddrHeaderRules(GrammarBuilder& grammar) {
    defineAbsoluteAddresses(grammar);
    defineSingleAddresses(grammar);
    defineContact(grammar);
    defineRoutes(grammar);
}

}  // namespace ortane::grammar
