#pragma once

#include <memory>
#include <string_view>

#include "ortane/transaction/server_transaction_base.h"

namespace ortane {

// Answers an INVITE: PROCEEDING when created (it answers 100 at once), then ACCEPTED on 2xx or
// COMPLETED on 3xx to 6xx, CONFIRMED when the ACK for that arrives, TERMINATED after timer L,
// timer I, timer H or a transport error. While PROCEEDING, a provisional response other than 100
// is sent again every 60 s until a final response goes out.
class InviteServerTransaction final : public ServerTransactionBase {
public:
    static constexpr std::string_view kTypeName = "InviteServerTransaction";
    static constexpr std::int64_t kTimerH = 32000;
    static constexpr std::int64_t kTimerI = 0;
    static constexpr std::int64_t kTimerL = 32000;
    static constexpr std::int64_t kProvisionalResendInterval = 60000;

    // Takes the request's Via branch as its id, attaches itself to the request, registers with
    // the user agent and answers 100 through the request's reply.
    static std::shared_ptr<InviteServerTransaction> create(
        TransactionUa& ua, SocketTransport& transport, std::shared_ptr<IncomingRequest> request);

    std::string_view typeName() const override { return kTypeName; }
    ServerTransactionKind kind() const override { return ServerTransactionKind::invite; }

    void receiveResponse(int status_code, std::shared_ptr<IncomingMessage> response,
                         Callback on_success = {}, Callback on_failure = {}) override;
    void onTransportError() override;
    // Sends the last response again; a refused send is a transport error.
    void resend_provisional();

    // The ACK for a 3xx to 6xx response arrived: CONFIRMED (without EventStateChanged) and timer I.
    void confirm();

private:
    using ServerTransactionBase::ServerTransactionBase;

    void sendProvisional(int statusCode, std::shared_ptr<IncomingMessage> response);
    void sendSuccess(std::shared_ptr<IncomingMessage> response, const Callback& onSuccess,
                     const Callback& onFailure);
    void sendFailure(const IncomingMessage& response, const Callback& onSuccess,
                     const Callback& onFailure);
    void startProvisionalResend();
    void stopProvisionalResend();

    void timerH();
    void timerI();
    void timerL();

    TimerId resendProvisionalTimer_ = kNoTimer;
    TimerId L_ = kNoTimer;
    TimerId H_ = kNoTimer;
    TimerId I_ = kNoTimer;
};

}  // namespace ortane
