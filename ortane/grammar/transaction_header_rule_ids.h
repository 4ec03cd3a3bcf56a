#pragma once

// Rules for Via, authentication challenges, Event, subscription state, session timers, Replaces and
// Reason: one X(name) per rule, appended to the grammar's rule list.
#define ORTANE_TRANSACTION_HEADER_RULES(X) \
    /* Via */                              \
    X(Via)                                 \
    X(via_param)                           \
    X(via_params)                          \
    X(via_ttl)                             \
    X(via_maddr)                           \
    X(via_received)                        \
    X(via_branch)                          \
    X(response_port)                       \
    X(via_extension)                       \
    X(sent_protocol)                       \
    X(protocol_name)                       \
    X(protocol_version)                    \
    X(transport)                           \
    /* authentication challenges */        \
    X(WWW_Authenticate)                    \
    X(Proxy_Authenticate)                  \
    X(challenge)                           \
    X(other_challenge)                     \
    X(auth_scheme)                         \
    X(auth_param)                          \
    X(auth_param_name)                     \
    X(digest_cln)                          \
    X(realm)                               \
    X(realm_value)                         \
    X(domain)                              \
    X(nonce)                               \
    X(nonce_value)                         \
    X(opaque)                              \
    X(stale)                               \
    X(algorithm)                           \
    X(qop_options)                         \
    X(qop_value)                           \
    /* Event and Allow-Events */           \
    X(Event)                               \
    X(Allow_Events)                        \
    X(event_type)                          \
    X(event_package)                       \
    X(event_template)                      \
    X(event_param)                         \
    /* Subscription-State */               \
    X(Subscription_State)                  \
    X(substate_value)                      \
    X(extension_substate)                  \
    X(subexp_params)                       \
    X(event_reason_value)                  \
    X(event_reason_extension)              \
    /* Session-Expires */                  \
    X(Session_Expires)                     \
    X(s_e_expires)                         \
    X(s_e_params)                          \
    X(s_e_refresher)                       \
    X(s_e_extension)                       \
    /* Replaces */                         \
    X(Replaces)                            \
    X(call_id)                             \
    X(replaces_param)                      \
    X(to_tag)                              \
    X(from_tag)                            \
    /* Reason */                           \
    X(Reason)                              \
    X(reason_param)                        \
    X(reason_cause)
