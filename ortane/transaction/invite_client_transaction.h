#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/message/outgoing_request.h"
#include "ortane/transaction/client_transaction.h"

namespace ortane {

class IncomingResponse;

// Sends an INVITE: CALLING on send, PROCEEDING on 1xx, ACCEPTED on 2xx (later 2xx still reach
// the sender, who acknowledges them in the dialog), COMPLETED on 3xx to 6xx, which it
// acknowledges itself. TERMINATED after timer M, timer D, timer B while still CALLING, or a
// transport error.
class InviteClientTransaction final : public ClientTransaction, public InviteCancelTarget {
public:
    static constexpr std::string_view kTypeName = "InviteClientTransaction";
    static constexpr std::int64_t kTimerB = 32000;
    static constexpr std::int64_t kTimerD = 0;
    static constexpr std::int64_t kTimerM = 32000;

    // Makes the branch, sets the Via, attaches itself to an initial INVITE so that it can be
    // cancelled, and registers the transaction with the user agent.
    static std::shared_ptr<InviteClientTransaction> create(TransactionUa& ua,
                                                           SocketTransport& transport,
                                                           std::shared_ptr<OutgoingRequest> request,
                                                           std::shared_ptr<EventManager> handlers);

    std::string_view typeName() const override { return kTypeName; }

    void send() override;
    void receiveResponse(int statusCode, std::shared_ptr<const IncomingResponse> response);
    void onTransportError() override;

    // Sends a CANCEL for the INVITE, only once a provisional response has arrived (PROCEEDING);
    // otherwise does nothing. With a reason, the CANCEL carries it in a Reason header.
    void cancel(const std::optional<std::string>& reason) override;
    // Acknowledges a 3xx to 6xx response and starts timer D.
    void sendACK(const IncomingResponse& response);

private:
    InviteClientTransaction(TransactionUa& ua, SocketTransport& transport,
                            std::shared_ptr<OutgoingRequest> request,
                            std::shared_ptr<EventManager> handlers);

    // An ACK or CANCEL for this INVITE: same Request-URI, Route set, Call-ID, CSeq number, From
    // and Via.
    std::unique_ptr<OutgoingRequest> buildRequestForInvite(SipMethod method) const;
    void passToHandlers(std::shared_ptr<const IncomingResponse> response);

    void timerB();
    void timerD();
    void timerM();

    TimerId B_ = kNoTimer;
    TimerId D_ = kNoTimer;
    TimerId M_ = kNoTimer;
};

}  // namespace ortane
