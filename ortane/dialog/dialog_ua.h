#pragma once

#include <memory>

#include "ortane/transaction/request_sender_ua.h"

namespace ortane {

class Dialog;

// What a dialog needs of the user agent that owns it: the request sender's needs for its
// in-dialog requests, the registry it joins and leaves, and a handle that tells whether the
// user agent is still alive when a dialog outlives it. The user agent implements it.
class DialogUa : public RequestSenderUa {
public:
    virtual void newDialog(Dialog& dialog) = 0;
    virtual void destroyDialog(Dialog& dialog) = 0;
    // Empty once the user agent is gone.
    virtual std::weak_ptr<const void> lifetime() const = 0;
};

}  // namespace ortane
