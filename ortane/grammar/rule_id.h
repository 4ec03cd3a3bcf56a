#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ortane/grammar/message_rule_ids.h"
#include "ortane/grammar/transaction_header_rule_ids.h"
#include "ortane/grammar/value_header_rule_ids.h"

namespace ortane {

// Every rule of the SIP grammar, one X(name) per rule; the rule's name is its identifier (RFC
// rule names with "-" written "_"). Rules of the header grammar are appended to this list.
#define ORTANE_GRAMMAR_RULES(X)                                                                    \
    /* characters, separators, white space, tokens and quoted strings */                           \
    X(CRLF)                                                                                        \
    X(DIGIT)                                                                                       \
    X(ALPHA) X(HEXDIG) X(WSP) X(DQUOTE) X(SP) X(HTAB) X(alphanum) X(reserved) X(unreserved)        \
        X(mark) X(escaped) X(LWS) X(SWS) X(UTF8_NONASCII) X(UTF8_CONT) X(token) X(token_nodot)     \
            X(EQUAL) X(RAQUOT) X(LAQUOT) X(SEMI) X(COLON) X(quoted_string) X(quoted_string_clean)  \
                X(qdtext) X(quoted_pair) X(uric) X(uric_no_slash) X(opaque_part) X(generic_param)  \
                    X(gen_value) X(SIP_Version) /* hosts and addresses */                          \
        X(host) X(hostname) X(domainlabel) X(toplabel) X(IPv4address) X(dec_octet)                 \
            X(IPv6reference) X(IPv6address) X(h16) X(ls32) X(hostport) X(port) X(via_host)         \
                X(via_port) X(sent_by) X(hosttoken) /* SIP URIs */                                 \
        X(SIP_URI) X(SIP_URI_noparams) X(addr_spec) X(uri_scheme) X(uri_scheme_sips)               \
            X(uri_scheme_sip) X(userinfo) X(user) X(user_unreserved) X(password) X(uri_parameters) \
                X(uri_parameter) X(transport_param) X(other_transport) X(user_param) X(other_user) \
                    X(method_param) X(ttl_param) X(ttl) X(maddr_param) X(lr_param) X(other_param)  \
                        X(pname) X(pvalue) X(paramchar) X(param_unreserved) X(headers) X(header)   \
                            X(hname) X(hvalue)                                                     \
                                X(hnv_unreserved) /* name-addresses, methods and media tokens */   \
        X(name_addr) X(display_name) X(Method) X(INVITEm) X(ACKm) X(OPTIONSm) X(BYEm) X(CANCELm)   \
            X(REGISTERm) X(SUBSCRIBEm) X(NOTIFYm) X(REFERm) X(extension_method) X(tag_param)       \
                X(early_flag) X(m_subtype) X(extension_token) X(ietf_token) X(iana_token)          \
                    X(x_token) /* message first lines, URI forms, name-address headers */          \
        ORTANE_MESSAGE_RULES(X) /* Via, challenges, events, session timers, Replaces, Reason */    \
        ORTANE_TRANSACTION_HEADER_RULES(X) /* single-value and list headers */                     \
        ORTANE_VALUE_HEADER_RULES(X)

enum class Rule : std::uint16_t {
#define ORTANE_RULE_ENUMERATOR(name) name,
    ORTANE_GRAMMAR_RULES(ORTANE_RULE_ENUMERATOR)
#undef ORTANE_RULE_ENUMERATOR
};

inline constexpr std::size_t kRuleCount = 0
#define ORTANE_RULE_COUNT(name) +1
    ORTANE_GRAMMAR_RULES(ORTANE_RULE_COUNT)
#undef ORTANE_RULE_COUNT
    ;

constexpr std::size_t index(Rule rule) {
    return static_cast<std::size_t>(rule);
}

// The rule's grammar name, "IPv6address" for Rule::IPv6address.
std::string_view ruleName(Rule rule);

}  // namespace ortane
