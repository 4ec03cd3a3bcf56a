#pragma once

#include <QString>
#include <string_view>

#include "ortane/sip_ua_helper_listener.h"

namespace nembra {

// A stack state's member name for log lines: "CONNECTED" of "TransportStateEnum.CONNECTED".
template <typename Enum>
QString stackMemberName(Enum value) {
    const std::string_view text = ortane::toString(value);
    const auto dot = text.rfind('.');
    return QString::fromUtf8(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

}  // namespace nembra
