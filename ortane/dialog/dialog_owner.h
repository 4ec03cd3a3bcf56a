#pragma once

#include <memory>

namespace ortane {

class IncomingRequest;
class DialogUa;

// What a dialog needs of the call session or subscription that owns it: its user agent, and the
// entry through which requests that passed the dialog's screen reach the owner.
class DialogOwner {
public:
    virtual ~DialogOwner() = default;

    virtual DialogUa& ua() = 0;
    virtual void receiveRequest(const std::shared_ptr<IncomingRequest>& request) = 0;

    // Whether the owner has ended (a call session canceled or terminated). The user agent refuses
    // an INVITE that would replace the dialog of an ended owner.
    virtual bool isEnded() const = 0;
};

}  // namespace ortane
