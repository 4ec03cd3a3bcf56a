#pragma once

#include <memory>
#include <string_view>

#include "ortane/ua/ua_session.h"

namespace ortane {

class MediaEngine;

// Makes the call sessions of a user agent on one media engine: a session for every received
// INVITE that opens a call, and one for every call placed. Installed on the facade
// (SIPUAHelper::setCallSessionFactory), it serves every user agent the facade starts.
class RTCSessionFactory final : public CallSessionFactory {
public:
    // The engine outlives every session made here.
    explicit RTCSessionFactory(MediaEngine& engine) : engine_(engine) {}

    void receiveInvite(UA& ua, const std::shared_ptr<IncomingRequest>& invite) override;
    std::shared_ptr<UaSession> call(UA& ua, std::string_view target,
                                    const CallOptions& options) override;

private:
    MediaEngine& engine_;
};

}  // namespace ortane
