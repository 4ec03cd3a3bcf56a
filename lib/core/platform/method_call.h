#pragma once

#include <QString>

#include "lib/core/platform/channel_value.h"

namespace nembra {

// One call on a method channel: the method's name and its single argument.
struct MethodCall {
    QString method;
    ChannelValue argument;

    bool operator==(const MethodCall&) const = default;
};

}  // namespace nembra
