// WWW-Authenticate and Proxy-Authenticate: one challenge per value, its digest fields in the
// parse record. Quoted values are stored unescaped (each quoted pair replaced by the character
// it stands for), which is the text a digest answer hashes; whoever writes one back into a quoted
// string escapes its backslashes and double quotes again.
#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

using enum Rule;

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

GrammarValue record(ActionContext& context) {
    return context.parser().sharedData();
}

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

GrammarValue storeAuthParam(ActionContext& context) {
    context.data().rare().auth_params.set(std::string(*context.item(0).asText()),
                                          std::string(*context.item(2).asText()));
    return {};
}

GrammarValue storeRealm(ActionContext& context) {
    std::string realm(*context.value().asText());
    context.data().rare().realm = realm;
    return realm;
}

GrammarValue storeNonce(ActionContext& context) {
    std::string nonce(*context.value().asText());
    context.data().rare().nonce = nonce;
    return nonce;
}

GrammarValue storeOpaque(ActionContext& context) {
    std::string opaque(*context.item(2).asText());
    context.data().rare().opaque = opaque;
    return opaque;
}

GrammarValue storeStale(ActionContext& context) {
    std::string_view value = *context.item(2).asText();
    context.data().rare().stale = lowerCaseAscii(value) == "true";
    return value;
}

GrammarValue storeAlgorithm(ActionContext& context) {
    std::string algorithm = upperAscii(*context.item(2).asText());
    context.data().rare().algorithm = algorithm;
    return algorithm;
}

GrammarValue appendQop(ActionContext& context) {
    std::vector<std::string>& qop = context.data().rare().qop;
    qop.push_back(lowerCaseAscii(context.text()));
    GrammarList values;
    values.reserve(qop.size());
    for (const std::string& value : qop) {
        values.emplace_back(value);
    }
    return values;
}

}  // namespace

void defineChallengeRules(GrammarBuilder& g) {
    g.rule(WWW_Authenticate, challenge);
    g.rule(Proxy_Authenticate, challenge);
    // One challenge per value: whatever follows its last parameter is left unread.
    g.rule(challenge,
           onMatch(choice(seq(ilit("Digest"), LWS, digest_cln, star(seq(COMMA, digest_cln))),
                          other_challenge),
                   record),
           kMemo);
    g.rule(other_challenge,
           onMatch(seq(auth_scheme, LWS, auth_param, star(seq(COMMA, auth_param))), record));
    g.rule(auth_scheme, onMatch(token, matchedText), kInternal);
    g.rule(auth_param,
           act(seq(auth_param_name, EQUAL, choice(token, quoted_string_clean)), storeAuthParam),
           kMemo);
    g.rule(auth_param_name, onMatch(token, matchedText), kInternal);

    // A digest parameter whose value has the wrong form (an unquoted realm, say) is read as a
    // plain auth-param instead.
    g.rule(digest_cln,
           choice(realm, domain, nonce, opaque, stale, algorithm, qop_options, auth_param), kMemo);
    g.rule(realm, seq(ilit("realm"), EQUAL, realm_value));
    g.rule(realm_value, act(quoted_string_clean, storeRealm));
    g.rule(domain, seq(ilit("domain"), EQUAL, LDQUOT, URI, star(seq(plus(SP), URI)), RDQUOT));
    g.rule(nonce, seq(ilit("nonce"), EQUAL, nonce_value));
    g.rule(nonce_value, act(quoted_string_clean, storeNonce));
    g.rule(opaque, act(seq(ilit("opaque"), EQUAL, quoted_string_clean), storeOpaque));
    g.rule(stale, act(seq(ilit("stale"), EQUAL, token), storeStale));
    g.rule(algorithm, act(seq(ilit("algorithm"), EQUAL,
                              choice(ilit("MD5-sess"), ilit("MD5"), token, quoted_string_clean)),
                          storeAlgorithm));
    // RFC 3261 allows no white space around the commas of the quoted qop list.
    g.rule(qop_options,
           seq(ilit("qop"), EQUAL, LDQUOT, qop_value, star(seq(',', qop_value)), RDQUOT));
    g.rule(qop_value, onMatch(choice(ilit("auth-int"), ilit("auth"), token), appendQop), kMemo);
}

}  // namespace ortane::grammar
