#pragma once

// Rules for message first lines, URI forms, name-address headers and further productions: one
// X(name) per rule, appended to the grammar's rule list.
#define ORTANE_MESSAGE_RULES(X) \
    /* first lines */           \
    X(Request_Response)         \
    X(Request_Line)             \
    X(Request_URI)              \
    X(Status_Line)              \
    X(Status_Code)              \
    X(extension_code)           \
    X(Reason_Phrase)            \
    /* URI forms */             \
    X(absoluteURI)              \
    X(scheme)                   \
    X(hier_part)                \
    X(net_path)                 \
    X(abs_path)                 \
    X(authority)                \
    X(srvr)                     \
    X(reg_name)                 \
    X(path_segments)            \
    X(segment)                  \
    X(param)                    \
    X(pchar)                    \
    X(query)                    \
    X(URI)                      \
    /* separators */            \
    X(COMMA)                    \
    X(SLASH)                    \
    X(STAR)                     \
    X(LDQUOT)                   \
    X(RDQUOT)                   \
    X(HCOLON)                   \
    X(LPAREN)                   \
    X(RPAREN)                   \
    /* name-address headers */  \
    X(From)                     \
    X(from_param)               \
    X(To)                       \
    X(to_param)                 \
    X(Refer_To)                 \
    X(Name_Addr_Header)         \
    X(Contact)                  \
    X(contact_param)            \
    X(contact_params)           \
    X(c_p_q)                    \
    X(qvalue)                   \
    X(c_p_expires)              \
    X(contact_extension)        \
    X(Record_Route)             \
    X(rec_route)                \
    X(rr_param)                 \
    X(Route)                    \
    X(route_param)              \
    X(absolute_name_addr)       \
    X(absolute_addr_spec)       \
    /* further productions */   \
    X(OCTET)                    \
    X(message_body)             \
    X(comment)                  \
    X(ctext)                    \
    X(separators)               \
    X(LHEX)                     \
    X(uuid_URI)                 \
    X(uuid)                     \
    X(hex4)                     \
    X(hex8)                     \
    X(hex12)                    \
    X(extension_header)         \
    X(header_name)              \
    X(header_value)
