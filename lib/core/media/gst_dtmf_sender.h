#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "ortane/media/dtmf_sender.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

// Plays RFC 4733 telephone events through a connection's rtpdtmfsrc, one tone at a time, timed
// on the stack's loop. Works only while `owner` (the connection) lives.
class GstDtmfSender final : public ortane::DtmfSender {
public:
    GstDtmfSender(ortane::EventLoop& loop, std::weak_ptr<void> owner, GstElement* source);
    ~GstDtmfSender() override;

    bool insertDTMF(const std::string& tones, int durationMs, int interToneGapMs) override;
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
    std::weak_ptr<void> owner_;
    GstElement* source_;  // owned by the connection's pipeline
    std::string buffer_;
    int durationMs_ = 100;
    int gapMs_ = 70;
    ortane::TimerId timer_ = 0;
    std::function<void(const std::string&)> toneChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nembra
