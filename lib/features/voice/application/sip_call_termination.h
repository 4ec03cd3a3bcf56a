#pragma once

#include <QString>

#include "ortane/sip_ua_helper_listener.h"

namespace nembra {

// What the end of a call leg means to the user: the sentence the call views and the call log
// show, and whether it counts as a failure (the voice state's error and the history's `failed`).
class SipCallTermination {
public:
    // `callState` is the stack's ENDED or FAILED state; `declined`: the user declined this
    // incoming call; `answered`: the leg became active at some point; `ringing`: the leg was
    // ringing when it ended.
    static SipCallTermination from(const ortane::CallState& callState, bool declined, bool answered,
                                   bool ringing);

    const QString& description() const { return description_; }
    bool isFailure() const { return isFailure_; }

    bool operator==(const SipCallTermination&) const = default;

private:
    SipCallTermination(QString description, bool isFailure)
        : description_(std::move(description)), isFailure_(isFailure) {}

    static SipCallTermination failure(std::optional<int> status, const QString& cause);

    QString description_;
    bool isFailure_;
};

}  // namespace nembra
