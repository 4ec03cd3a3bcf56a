// SIP and SIPS URIs: scheme, user part, host and port, URI parameters and URI headers. The
// pieces collect in the parse record and SIP_URI turns them into a URI value.
#include <algorithm>
#include <memory>

#include "ortane/base/percent_encoding.h"
#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

// Rule names are used bare below; SIP values are written ortane::URI to stay apart from them.
using enum Rule;

// --- building the URI -----------------------------------------------------------------------

std::optional<int> uriPort(const ParsedData& data) {
    if (!data.port) {
        return std::nullopt;
    }
    return static_cast<int>(*data.port);
}

// Builds the URI from the collected pieces and clears them, so that the next URI of the same
// parse (a later Contact entry, say) starts from nothing; -1 when no URI can be built (there is
// no host), the pieces then left as they are.
GrammarValue buildUri(ActionContext& context, bool with_parameters) {
    ParsedData& data = context.data();
    if (!data.host) {
        return std::int64_t{-1};
    }
    if (data.host_may_have_capitals) {
        lowerCaseAsciiInPlace(*data.host);
    }
    ortane::URI& uri = data.uri.emplace(ortane::URI::HostLowerCased{}, std::move(data.scheme),
                                        std::move(data.user), std::move(*data.host), uriPort(data));
    data.clearAddressFields();
    if (with_parameters) {
        uri.takeLowerCasedParams(parameterListOf(std::move(data.uri_params)));
        data.uri_params.clear();
        if (RareParsedFields* rare = data.rareIfMade()) {
            for (auto& [name, values] : rare->uri_headers) {
                uri.setHeader(name, std::move(values));
            }
            rare->uri_headers.clear();
        }
    }
    if (context.startedAs(SIP_URI) && with_parameters) {
        return std::shared_ptr<const ortane::URI>(std::make_shared<ortane::URI>(uri));
    }
    return std::move(context.value());
}

GrammarValue buildSipUri(ActionContext& context) {
    return buildUri(context, true);
}

GrammarValue buildSipUriWithoutParameters(ActionContext& context) {
    return buildUri(context, false);
}

// --- scheme and user part -------------------------------------------------------------------

GrammarValue storeSips(ActionContext& context) {
    context.data().scheme = "sips";
    return {};
}

GrammarValue storeSip(ActionContext& context) {
    context.data().scheme = "sip";
    return {};
}

// The user part with its escapes decoded, after the "+" when `plus`; rejects escapes that do not
// spell UTF-8.
std::string decodedUser(ActionContext& context, std::string_view written, bool plus) {
    std::optional<std::string> decoded = percentDecodeUtf8(written);
    if (!decoded) {
        context.reject("Malformed percent escape in the user part");
    }
    return plus ? "+" + *decoded : std::move(*decoded);
}

// ["+"] user [":" password] "@": the user part percent-decoded; escapes that do not spell UTF-8
// make the whole parse fail. Neither user nor password holds ":" or "@", and a leading "+" is
// always the optional one, so the user is read off the matched text.
GrammarValue storeUser(ActionContext& context) {
    std::string_view text = context.text();
    const bool plus = text.front() == '+';
    std::string_view written = text.substr(plus ? 1 : 0);
    // One pass over the few bytes; find_first_of searches the set once per byte.
    auto end = std::ranges::find_if(written, [](char c) { return c == ':' || c == '@'; });
    written = written.substr(0, static_cast<std::size_t>(end - written.begin()));
    std::optional<std::string>& user = context.data().user;
    if (written.find('%') == std::string_view::npos) {
        // Nothing to decode, and the matched text is valid UTF-8 already.
        user.emplace(text.substr(0, (plus ? 1 : 0) + written.size()));
    } else {
        user = decodedUser(context, written, plus);
    }
    if (!context.valueRead()) {
        return {};
    }
    return *user;
}

GrammarValue storePassword(ActionContext& context) {
    std::string_view password = context.text();
    context.data().rare().password = std::string(password);
    return password;
}

// --- parameters -----------------------------------------------------------------------------

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

// The value of a "name=value" parameter whose name is known: what follows the "=".
std::string_view valueAfterName(ActionContext& context, std::string_view name_and_equal) {
    return context.text().substr(name_and_equal.size());
}

GrammarValue storeTransport(ActionContext& context) {
    context.data().uri_params.set("transport",
                                  lowerCaseAscii(valueAfterName(context, "transport=")));
    return {};
}

GrammarValue storeUserParam(ActionContext& context) {
    context.data().uri_params.set("user", lowerCaseAscii(valueAfterName(context, "user=")));
    return {};
}

GrammarValue storeMethodParam(ActionContext& context) {
    context.data().uri_params.set("method", std::string(valueAfterName(context, "method=")));
    return {};
}

GrammarValue storeTtlParam(ActionContext& context) {
    context.data().uri_params.set("ttl", GrammarParser::parseInt(valueAfterName(context, "ttl=")));
    return {};
}

GrammarValue ttlNumber(ActionContext& context) {
    return GrammarParser::parseInt(context.text());
}

GrammarValue storeMaddrParam(ActionContext& context) {
    context.data().uri_params.set("maddr", context.item(1).asHost()->host);
    return {};
}

GrammarValue storeLrParam(ActionContext& context) {
    context.data().uri_params.set("lr", std::monostate{});
    return {};
}

// pname ["=" pvalue]; a pname holds no "=".
GrammarValue storeOtherParam(ActionContext& context) {
    std::string_view text = context.text();
    std::size_t equal = text.find('=');
    std::string name = lowerCaseAscii(text.substr(0, equal));
    ParamValue value;
    if (equal != std::string_view::npos) {
        std::string& written = value.emplace<std::string>(text.substr(equal + 1));
        if (name == "transport") {
            lowerCaseAsciiInPlace(written);
        }
    }
    context.data().uri_params.set(std::move(name), std::move(value));
    return {};
}

// --- headers --------------------------------------------------------------------------------

// hname "=" hvalue; an hname holds no "=".
GrammarValue storeHeader(ActionContext& context) {
    std::string_view text = context.text();
    std::size_t equal = text.find('=');
    std::string name = lowerCaseAscii(text.substr(0, equal));
    context.data().rare().uri_headers.getOrAdd(name).emplace_back(text.substr(equal + 1));
    return {};
}

void defineStructure(GrammarBuilder& g) {
    g.rule(SIP_URI,
           passOn(seq(uri_scheme, ':', opt(userinfo), hostport, uri_parameters, opt(headers)),
                  buildSipUri),
           kMemo);
    g.rule(SIP_URI_noparams,
           passOn(seq(uri_scheme, ':', opt(userinfo), hostport), buildSipUriWithoutParameters));
    g.rule(addr_spec, SIP_URI_noparams, kMemo | kInternal);
    g.token(uri_scheme, "uri_scheme", choice(uri_scheme_sips, uri_scheme_sip), kMemo);
    g.rule(uri_scheme_sips, onMatch(ilit("sips"), storeSips));
    g.rule(uri_scheme_sip, onMatch(ilit("sip"), storeSip));
    g.rule(userinfo, onMatch(seq(opt('+'), user, opt(seq(':', password)), '@'), storeUser), kMemo);
    g.rule(user, plus(choice(unreserved, user_unreserved, escaped)));
    g.token(user_unreserved, "user_unreserved", choice('&', '=', '+', '$', ',', ';', '?', '/'));
    g.rule(password,
           onMatch(star(choice(unreserved, escaped, '&', '=', '+', '$', ',')), storePassword));
}

void defineParameters(GrammarBuilder& g) {
    g.rule(uri_parameters, star(seq(';', uri_parameter)));
    g.rule(uri_parameter, choice(transport_param, user_param, method_param, ttl_param, maddr_param,
                                 lr_param, other_param));
    g.rule(transport_param,
           onMatch(seq(ilit("transport="), choice(ilit("udp"), ilit("tcp"), ilit("tls"),
                                                  ilit("sctp"), other_transport)),
                   storeTransport));
    g.rule(other_transport, token, kMemo | kInternal);
    g.rule(user_param, onMatch(seq(ilit("user="), choice(ilit("phone"), ilit("ip"), other_user)),
                               storeUserParam));
    g.rule(other_user, token, kInternal);
    // Method stores the method it reads; here the record keeps the request's own method.
    g.rule(method_param, onMatch(seq(ilit("method="), keeping(Method, {&ParsedData::method_str})),
                                 storeMethodParam));
    g.rule(ttl_param, onMatch(seq(ilit("ttl="), ttl), storeTtlParam));
    g.rule(ttl, onMatch(seq(DIGIT, opt(DIGIT), opt(DIGIT)), ttlNumber), kMemo);
    // The maddr host leaves the record's host with the URI's own host.
    g.rule(maddr_param,
           act(seq(ilit("maddr="), keeping(host, {&ParsedData::host, &ParsedData::host_type})),
               storeMaddrParam));
    g.rule(lr_param, onMatch(seq(ilit("lr"), opt(seq('=', token))), storeLrParam));
    g.rule(other_param, onMatch(seq(pname, opt(seq('=', pvalue))), storeOtherParam));
    g.rule(pname, onMatch(plus(paramchar), matchedText));
    g.rule(pvalue, onMatch(plus(paramchar), matchedText));
    g.rule(paramchar, choice(unreserved, param_unreserved, escaped), kMemo);
    g.token(param_unreserved, "param_unreserved", choice('$', '&', '+', '/', ':', '[', ']'));
}

void defineHeaders(GrammarBuilder& g) {
    g.rule(headers, seq('?', header, star(seq('&', header))));
    g.rule(header, onMatch(seq(hname, '=', hvalue), storeHeader), kMemo);
    g.rule(hname, plus(choice(unreserved, hnv_unreserved, escaped)));
    g.rule(hvalue, star(choice(unreserved, hnv_unreserved, escaped)));
    g.token(hnv_unreserved, "hnv_unreserved", choice('$', '+', '/', ':', '?', '[', ']'), kMemo);
}

}  // namespace

void defineSipUriRules(GrammarBuilder& grammar) {
    defineStructure(grammar);
    defineParameters(grammar);
    defineHeaders(grammar);
}

}  // namespace ortane::grammar
