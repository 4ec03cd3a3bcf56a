#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/media/ice_states.h"
#include "ortane/media/media_result.h"
#include "ortane/media/session_description.h"
#include "ortane/session/rtc_session.h"

namespace ortane {

// The descriptions of a call's peer connection: a local description is delivered once the
// engine has set it and candidate gathering has completed (or the first candidate is
// ice_gathering_timeout old), and an audio-only call's local descriptions reject video.
class RTCSession::OfferAnswer {
public:
    explicit OfferAnswer(RTCSession& session);
    ~OfferAnswer();

    OfferAnswer(const OfferAnswer&) = delete;
    OfferAnswer& operator=(const OfferAnswer&) = delete;

    // Makes, polices and sets a local offer or answer; `done` learns it exactly once.
    void createLocalDescription(SdpType type, std::optional<OfferAnswerOptions> constraints,
                                DescriptionDone done);
    void setRemoteDescription(SdpType type, std::string sdp,
                              std::function<void(std::optional<MediaError>)> done);
    // The description with its video rejected when the call is audio-only.
    MediaResult<SessionDescription> applyMediaPolicy(SessionDescription description);
    // Fails every description still being made: the call has ended.
    void failPendingDescriptions();
    // No local description is being made.
    bool rtcReady() const { return rtcReady_; }

private:
    struct PendingDescription;

    void setLocalDescriptionFor(const std::shared_ptr<PendingDescription>& pending,
                                SessionDescription description);
    void descriptionReady(std::shared_ptr<PendingDescription> pending);
    void removeDescriptionHandlers();
    void settleDescription(const std::shared_ptr<PendingDescription>& pending,
                           MediaResult<SessionDescription> result);

    RTCSession& session_;
    bool rtcReady_ = true;
    std::optional<IceGatheringState> iceGatheringState_;
    // The last description made here, whose candidates a renegotiation keeps.
    std::string lastLocalSdp_;
    std::vector<std::shared_ptr<PendingDescription>> pendingDescriptions_;
    // Counts the gathering and candidate handlers installed, one pair per local description.
    std::uint64_t descriptionHandlers_ = 0;
};

}  // namespace ortane
