#pragma once

// Rules for single-value and list headers: one X(name) per rule, appended to the grammar's rule
// list.
#define ORTANE_VALUE_HEADER_RULES(X) \
    /* Call-ID and CSeq */           \
    X(word)                          \
    X(Call_ID)                       \
    X(CSeq)                          \
    X(CSeq_value)                    \
    X(CSeq_method)                   \
    /* integer headers */            \
    X(delta_seconds)                 \
    X(Content_Length)                \
    X(Max_Forwards)                  \
    X(Expires)                       \
    X(Min_Expires)                   \
    /* Content-Type */               \
    X(Content_Type)                  \
    X(media_type)                    \
    X(m_type)                        \
    X(discrete_type)                 \
    X(composite_type)                \
    X(m_parameter)                   \
    X(m_attribute)                   \
    X(m_value)                       \
    /* token lists */                \
    X(option_tag)                    \
    X(content_coding)                \
    X(Require)                       \
    X(Proxy_Require)                 \
    X(Supported)                     \
    X(Content_Encoding)              \
    X(Content_Disposition)           \
    X(disp_type)                     \
    X(disp_extension_token)          \
    X(disp_param)                    \
    X(handling_param)                \
    X(other_handling)                \
    /* Subject */                    \
    X(TEXT_UTF8char)                 \
    X(TEXT_UTF8_TRIM)                \
    X(Subject)
