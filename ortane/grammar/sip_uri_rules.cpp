// SIP and SIPS URIs: scheme, user part, host and port, URI parameters and URI headers. The
// pieces collect in the parse record and SIP_URI turns them into a URI value.
#include <memory>

#include "ortane/exceptions.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"
#include "ortane/utils.h"

namespace ortane::grammar {

namespace {

// Rule names are used bare below; SIP values are written ortane::URI to stay apart from them.
using enum Rule;

// --- building the URI -----------------------------------------------------------------------

ParameterList uriParameters(const ParsedData& data) {
    ParameterList parameters;
    for (const auto& [name, value] : data.uri_params) {
        parameters.emplace_back(name, paramText(value));
    }
    return parameters;
}

HeaderList uriHeaders(const ParsedData& data) {
    HeaderList headers;
    for (const auto& [name, values] : data.uri_headers) {
        headers.emplace_back(name, values);
    }
    return headers;
}

std::optional<int> uriPort(const ParsedData& data) {
    if (!data.port) {
        return std::nullopt;
    }
    return static_cast<int>(*data.port);
}

void clearAddressFields(ParsedData& data) {
    data.scheme.reset();
    data.user.reset();
    data.host.reset();
    data.host_type.reset();
    data.port.reset();
}

// Builds the URI from the collected pieces and clears them, so that the next URI of the same
// parse (a later Contact entry, say) starts from nothing; -1 when no URI can be built.
GrammarValue buildUri(ActionContext& context, bool with_parameters) {
    ParsedData& data = context.data();
    std::optional<ortane::URI> uri;
    try {
        uri.emplace(data.scheme, data.user, data.host, uriPort(data),
                    with_parameters ? uriParameters(data) : ParameterList{},
                    with_parameters ? uriHeaders(data) : HeaderList{});
    } catch (const AssertionError&) {
        return std::int64_t{-1};
    }
    data.uri = *uri;
    clearAddressFields(data);
    if (with_parameters) {
        data.uri_params.clear();
        data.uri_headers.clear();
    }
    if (context.startedAs(SIP_URI) && with_parameters) {
        return std::shared_ptr<const ortane::URI>(std::make_shared<ortane::URI>(std::move(*uri)));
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

// ["+"] user [":" password] "@": the user part percent-decoded; escapes that do not spell UTF-8
// make the whole parse fail.
GrammarValue storeUser(ActionContext& context) {
    std::optional<std::string> decoded = percentDecodeUtf8(joinTexts(context.item(1)));
    if (!decoded) {
        context.reject("Malformed percent escape in the user part");
    }
    std::string user = context.item(0).isNone() ? *decoded : "+" + *decoded;
    context.data().user = user;
    return user;
}

GrammarValue storePassword(ActionContext& context) {
    std::string password(context.text());
    context.data().password = password;
    return password;
}

// --- parameters -----------------------------------------------------------------------------

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

GrammarValue storeTransport(ActionContext& context) {
    context.data().uri_params.set("transport", lowerAscii(*context.item(1).asText()));
    return {};
}

GrammarValue storeUserParam(ActionContext& context) {
    context.data().uri_params.set("user", lowerAscii(*context.item(1).asText()));
    return {};
}

GrammarValue storeMethodParam(ActionContext& context) {
    context.data().uri_params.set("method", std::string(*context.item(1).asText()));
    return {};
}

GrammarValue storeTtlParam(ActionContext& context) {
    context.data().uri_params.set("ttl", *context.item(1).asInteger());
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

GrammarValue storeOtherParam(ActionContext& context) {
    std::string name = lowerAscii(*context.item(0).asText());
    ParamValue value;
    if (GrammarList* assignment = context.item(1).asList()) {
        std::string text(*assignment->at(1).asText());
        value = name == "transport" ? lowerAscii(text) : text;
    }
    context.data().uri_params.set(std::move(name), std::move(value));
    return {};
}

// --- headers --------------------------------------------------------------------------------

GrammarValue storeHeader(ActionContext& context) {
    std::string name = lowerAscii(joinTexts(context.item(0)));
    context.data().uri_headers.getOrAdd(name).push_back(joinTexts(context.item(2)));
    return {};
}

void defineStructure(GrammarBuilder& g) {
    g.rule(SIP_URI,
           act(seq(uri_scheme, ':', opt(userinfo), hostport, uri_parameters, opt(headers)),
               buildSipUri),
           kMemo);
    g.rule(SIP_URI_noparams,
           act(seq(uri_scheme, ':', opt(userinfo), hostport), buildSipUriWithoutParameters));
    g.rule(addr_spec, SIP_URI_noparams, kMemo | kInternal);
    g.token(uri_scheme, "uri_scheme", choice(uri_scheme_sips, uri_scheme_sip), kMemo);
    g.rule(uri_scheme_sips, onMatch(ilit("sips"), storeSips));
    g.rule(uri_scheme_sip, onMatch(ilit("sip"), storeSip));
    g.rule(userinfo, act(seq(opt('+'), user, opt(seq(':', password)), '@'), storeUser), kMemo);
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
           act(seq(ilit("transport="),
                   choice(ilit("udp"), ilit("tcp"), ilit("tls"), ilit("sctp"), other_transport)),
               storeTransport));
    g.rule(other_transport, token, kMemo | kInternal);
    g.rule(user_param,
           act(seq(ilit("user="), choice(ilit("phone"), ilit("ip"), other_user)), storeUserParam));
    g.rule(other_user, token, kInternal);
    // Method stores the method it reads; here the record keeps the request's own method.
    g.rule(method_param,
           act(seq(ilit("method="), keeping(Method, {&ParsedData::method_str})), storeMethodParam));
    g.rule(ttl_param, act(seq(ilit("ttl="), ttl), storeTtlParam));
    g.rule(ttl, onMatch(seq(DIGIT, opt(DIGIT), opt(DIGIT)), ttlNumber), kMemo);
    // The maddr host leaves the record's host with the URI's own host.
    g.rule(maddr_param,
           act(seq(ilit("maddr="), keeping(host, {&ParsedData::host, &ParsedData::host_type})),
               storeMaddrParam));
    g.rule(lr_param, onMatch(seq(ilit("lr"), opt(seq('=', token))), storeLrParam));
    g.rule(other_param, act(seq(pname, opt(seq('=', pvalue))), storeOtherParam));
    g.rule(pname, onMatch(plus(paramchar), matchedText));
    g.rule(pvalue, onMatch(plus(paramchar), matchedText));
    g.rule(paramchar, choice(unreserved, param_unreserved, escaped), kMemo);
    g.token(param_unreserved, "param_unreserved", choice('$', '&', '+', '/', ':', '[', ']'));
}

void defineHeaders(GrammarBuilder& g) {
    g.rule(headers, seq('?', header, star(seq('&', header))));
    g.rule(header, act(seq(hname, '=', hvalue), storeHeader), kMemo);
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
