#pragma once

#include <memory>
#include <string_view>

#include "ortane/session/dtmf.h"
#include "ortane/session/dtmf_queue.h"
#include "ortane/session/refer_subscriber.h"
#include "ortane/session/transfers.h"

namespace ortane {

class IncomingRequest;
class InDialogSession;
class RTCSession;

// What a call session hands over about tones, INFO and transfers: the DTMF queue, the reading
// of received INFO, and the REFERs and NOTIFYs of transfers. The session owns it and forwards.
class InDialogFeatures {
public:
    explicit InDialogFeatures(RTCSession& session);
    ~InDialogFeatures();

    InDialogFeatures(const InDialogFeatures&) = delete;
    InDialogFeatures& operator=(const InDialogFeatures&) = delete;

    void sendDTMF(std::string_view tones, DtmfOptions& options) {
        dtmfQueue_.sendDTMF(tones, options);
    }
    std::shared_ptr<ReferSubscriber> refer(std::string_view target, const ReferOptions& options) {
        return transfers_.refer(target, options);
    }

    void receiveInfo(const std::shared_ptr<IncomingRequest>& info);
    void receiveRefer(const std::shared_ptr<IncomingRequest>& refer) {
        transfers_.receiveRefer(refer);
    }
    void receiveNotify(const std::shared_ptr<IncomingRequest>& notify) {
        transfers_.receiveNotify(notify);
    }
    // The call has ended.
    void close() { transfers_.close(); }

    const DtmfQueue& dtmfQueue() const { return dtmfQueue_; }
    const Transfers& transfers() const { return transfers_; }

private:
    class SessionLink;

    std::unique_ptr<SessionLink> link_;
    DtmfQueue dtmfQueue_;
    Transfers transfers_;
};

}  // namespace ortane
