#pragma once

#include <memory>
#include <string_view>

#include "ortane/transaction/client_transaction.h"

namespace ortane {

// Sends an ACK (that for a 2xx, which the dialog sends as a request of its own) and keeps no
// state: it is never put in the user agent's bag and has no timers.
class AckClientTransaction final : public ClientTransaction {
public:
    static constexpr std::string_view kTypeName = "AckClientTransaction";

    // Makes the branch and sets the Via.
    static std::shared_ptr<AckClientTransaction> create(TransactionUa& ua,
                                                        SocketTransport& transport,
                                                        std::shared_ptr<OutgoingRequest> request,
                                                        std::shared_ptr<EventManager> handlers);

    std::string_view typeName() const override { return kTypeName; }

    void send() override;
    void onTransportError() override;

private:
    using ClientTransaction::ClientTransaction;
};

}  // namespace ortane
