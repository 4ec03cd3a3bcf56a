#pragma once

#include <memory>

#include "lib/core/media/gst_dtmf_sender.h"
#include "ortane/media/dtmf_sender.h"

namespace nembra {

// The sender of one local track on a webrtcbin connection; only an audio track has DTMF.
class GstRtpSender final : public ortane::RtpSender {
public:
    GstRtpSender(std::shared_ptr<ortane::MediaStreamTrack> track,
                 std::unique_ptr<GstDtmfSender> dtmf)
        : track_(std::move(track)), dtmf_(std::move(dtmf)) {}

    std::shared_ptr<ortane::MediaStreamTrack> track() const override { return track_; }
    ortane::DtmfSender* dtmf() override { return dtmf_.get(); }

    // The connection closes; see GstDtmfSender::shutDown.
    void shutDown() {
        if (dtmf_) {
            dtmf_->shutDown();
        }
    }

private:
    std::shared_ptr<ortane::MediaStreamTrack> track_;
    std::unique_ptr<GstDtmfSender> dtmf_;
};

}  // namespace nembra
