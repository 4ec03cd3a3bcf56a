#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "ortane/base/logger.h"
#include "ortane/message/incoming_message.h"
#include "ortane/transport/sip_ua_websocket.h"

namespace ortane {
class UaContext;
}

namespace nembra::testing {

// One SIP connection to a server over the stack's own WebSocket transport on Qt, driven by hand:
// the test writes requests as text and reads what comes back. Certificate checks stay on; the
// authority bundle is trusted beside the system's.
class SipWebSocketProbe {
public:
    SipWebSocketProbe(const std::string& url, std::optional<std::string> authorityBundle);
    ~SipWebSocketProbe();

    // Opens the connection; false when it closed first (closeReason() tells why).
    bool open();
    // The reason the connection closed, once it has.
    const std::optional<std::string>& closeReason() const { return closeReason_; }
    bool send(std::string_view message);
    // The first final response received with this Call-ID, waiting for it; null when none came.
    std::shared_ptr<ortane::IncomingMessage> waitForFinalResponse(std::string_view callId,
                                                                  ortane::UaContext& ua);

private:
    QtEventLoop loop_;
    QtWebSocketClientFactory clients_{loop_};
    ortane::Logger logger_;
    std::unique_ptr<ortane::SIPUAWebSocket> socket_;
    int opens_ = 0;
    bool closed_ = false;
    std::optional<std::string> closeReason_;
    std::vector<std::string> received_;
};

// 16 random hexadecimal digits, for Via branches, tags and Call-IDs that no other run reuses.
std::string uniqueToken();

}  // namespace nembra::testing
