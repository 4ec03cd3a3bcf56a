#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "ortane/base/weak_self.h"
#include "ortane/session/refer_subscriber.h"

namespace ortane {

class IncomingRequest;
class InDialogSession;

// The REFER transfers of one call (RFC 3515): those this side sends, each a ReferSubscriber
// filed until its transfer is over, and those the peer asks for, which are answered 202,
// announced as EventCallRefer and, once accepted, followed by a new call whose progress goes back
// to the peer in NOTIFYs.
class Transfers {
public:
    explicit Transfers(InDialogSession& session);

    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    // Sends a REFER for `target` in the call's dialog. None, sending nothing, unless the call is
    // confirmed or waiting for its ACK; throws TypeError "Invalid target: <target>" when the
    // target is no SIP address.
    std::shared_ptr<ReferSubscriber> refer(std::string_view target, const ReferOptions& options);

    // A REFER of the peer inside the call. Refused with 400 without Refer-To or with a Refer-To
    // whose Replaces is not one well-formed dialog identifier, and with 416 for a Refer-To that is
    // not a "sip" URI.
    void receiveRefer(const std::shared_ptr<IncomingRequest>& refer);
    // A NOTIFY of the peer inside the call: handed to the transfer it reports on, then answered.
    void receiveNotify(const std::shared_ptr<IncomingRequest>& notify);

    // The call has ended: its transfers are no longer followed.
    void close() { referSubscribers_.clear(); }
    std::size_t referSubscriberCount() const { return referSubscribers_.size(); }

private:
    void forget(const ReferSubscriber& subscriber);
    std::shared_ptr<ReferSubscriber> findSubscriber(std::string_view id) const;

    InDialogSession& session_;
    std::vector<std::shared_ptr<ReferSubscriber>> referSubscribers_;
    WeakSelf<Transfers> self_{*this};
};

}  // namespace ortane
