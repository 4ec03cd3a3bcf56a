#include "ortane/session/rtc_session_factory.h"

#include "ortane/session/rtc_session.h"

namespace ortane {

void RTCSessionFactory::receiveInvite(UA& ua, const std::shared_ptr<IncomingRequest>& invite) {
    // The session keeps itself: the user agent holds it once it is announced.
    std::make_shared<RTCSession>(ua, engine_)->init_incoming(invite);
}

std::shared_ptr<UaSession> RTCSessionFactory::call(UA& ua, std::string_view target,
                                                   const CallOptions& options) {
    auto session = std::make_shared<RTCSession>(ua, engine_);
    session->connect(target, options);
    return session;
}

}  // namespace ortane
