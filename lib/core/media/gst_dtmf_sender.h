#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "lib/core/async/lifetime.h"
#include "lib/core/media/gst_ref.h"
#include "ortane/media/dtmf_sender.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

// Plays RFC 4733 telephone events through a connection's rtpdtmfsrc, one tone at a time, timed
// on the stack's loop. Works until the connection shuts it down; from then on it refuses tones.
class GstDtmfSender final : public ortane::DtmfSender {
public:
    // `peerAccepts` tells, on the loop, whether the peer's description accepted our telephone
    // events.
    GstDtmfSender(
        ortane::EventLoop& loop, GstElementRef source,
        std::function<bool()> peerAccepts = [] { return true; });
    ~GstDtmfSender() override;

    // The connection closes: the waiting tones are dropped, the tone timer is cancelled and the
    // source is let go. Later calls queue nothing.
    void shutDown();

    bool insertDTMF(const std::string& tones, int durationMs, int interToneGapMs) override;
    bool canInsertDTMF() const override { return source_ && peerAccepts_(); }
    std::string toneBuffer() const override { return buffer_; }
    void setToneChangeHandler(std::function<void(const std::string&)> handler) override;

    // The RFC 4733 event code of a tone character, or -1.
    static int eventCode(char tone);

private:
    void playNext();
    void after(int delayMs, void (GstDtmfSender::*step)());
    void endTone();
    bool sendEvent(int code, bool start);

    ortane::EventLoop& loop_;
    GstElementRef source_;  // none once shut down
    std::function<bool()> peerAccepts_;
    std::string buffer_;
    int durationMs_ = 100;
    int gapMs_ = 70;
    ortane::TimerId timer_ = 0;
    std::function<void(const std::string&)> toneChanged_;
    Lifetime lifetime_;
};

}  // namespace nembra
