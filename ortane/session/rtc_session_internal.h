#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ortane {

class IncomingMessage;
class IncomingRequest;

// Small readings of messages that the call session's files share.
namespace rtc_session_internal {

// Whether the message's Content-Type is "application/sdp", in any letter case and with any
// parameters ("Application/SDP; charset=utf-8").
bool hasSdpContentType(const IncomingMessage& message);

// Refuses an offer whose body is not SDP: 415 with the one type a session takes in Accept.
void refuseUnsupportedBody(IncomingRequest& request);

// Whether the request's server transaction has ended (or is gone).
bool transactionTerminated(const std::shared_ptr<IncomingRequest>& request);

// "true" or "false".
inline std::string_view boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace rtc_session_internal

}  // namespace ortane
