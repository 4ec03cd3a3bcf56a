#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ortane/media/media_stream_track.h"

namespace ortane {

// Sends RFC 4733 telephone events on an audio sender.
class DtmfSender {
public:
    virtual ~DtmfSender() = default;

    // Replaces the tones still waiting with `tones` (0-9, A-D, #, *, and "," for a 2 s pause);
    // each lasts `durationMs` (clamped to 40..6000) followed by `interToneGapMs` (at least 30).
    // Returns false, queueing nothing, when a tone is not one of those or the sender cannot send.
    virtual bool insertDTMF(const std::string& tones, int durationMs = 100,
                            int interToneGapMs = 70) = 0;

    // Whether the peer's description accepted the telephone events this sender sends: without,
    // a tone sent as RTP would carry a payload type the peer never agreed to.
    virtual bool canInsertDTMF() const = 0;

    // The tones still waiting to be sent.
    virtual std::string toneBuffer() const = 0;

    // Called on the loop when a tone starts ("" once the buffer has run empty).
    virtual void setToneChangeHandler(std::function<void(const std::string& tone)> handler) = 0;
};

// The sending side of one local track on a peer connection.
class RtpSender {
public:
    virtual ~RtpSender() = default;

    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;

    // The telephone-event sender of an audio sender; none for other kinds.
    virtual DtmfSender* dtmf() = 0;
};

}  // namespace ortane
