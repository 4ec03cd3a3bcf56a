#pragma once

#include <QDateTime>

#include "lib/features/phone_links/domain/phone_link.h"

namespace nembra {

// A phone link waiting for the phone to be able to dial it.
struct PendingPhoneCall {
    PhoneLink link;
    QDateTime deadline;
    // The deadline has passed: the link is no longer dialled on its own, only through "Call".
    bool expired = false;

    bool operator==(const PendingPhoneCall&) const = default;
};

}  // namespace nembra
