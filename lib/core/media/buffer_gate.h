#pragma once

#include <gst/gst.h>

#include <atomic>

namespace nembra {

// Lets the buffers leaving a pad through, or drops them, switched from any thread.
//
// Unlike a valve it sends nothing upstream when switched. A valve's switch asks the elements
// before it to renegotiate, and a decoder that renegotiates waits until playback has used up
// all the audio queued ahead of it: after each offer and answer the received audio stalls.
class BufferGate {
public:
    explicit BufferGate(bool open = true) : open_(open) {}
    BufferGate(const BufferGate&) = delete;
    BufferGate& operator=(const BufferGate&) = delete;

    // Gates `pad`, which may not stream beyond the gate's life.
    void attach(GstPad* pad);

    void setOpen(bool open) { open_ = open; }
    bool isOpen() const { return open_; }

private:
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer gate);

    std::atomic<bool> open_;
    std::atomic<bool> dropped_{false};  // the next buffer let through follows a gap
};

}  // namespace nembra
