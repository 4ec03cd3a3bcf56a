/*
 * Steps through a string of tones with one timer at a time. playNext takes the first character,
 * starts its event and schedules endTone, which stops it and schedules playNext again after the
 * gap. When the buffer runs out, the handler gets an empty string and no timer is left. timer_
 * tells whether such a run is under way, and an insertion during one leaves the timing to it.
 */
#include "lib/core/media/gst_dtmf_sender.h"

#include <algorithm>

namespace nembra {

namespace {

// How long a comma in the tones waits before the next character.
constexpr int kPauseMs = 2000;
constexpr int kEventVolume = 10;  // dBm0 below full scale

}  // namespace

GstDtmfSender::GstDtmfSender(ortane::EventLoop& loop, GstElementRef source,
                             std::function<bool()> peerAccepts)
    : loop_(loop), source_(std::move(source)), peerAccepts_(std::move(peerAccepts)) {}

GstDtmfSender::~GstDtmfSender() {
    // Ended first, so that a step already on its way to the loop finds its guard down and does not
    // touch this object.
    lifetime_.end();
    shutDown();
}

// Can be called again, as the destructor does after an earlier shutdown. The tone handler is not
// told.
void GstDtmfSender::shutDown() {
    if (timer_ != 0) {
        loop_.cancelTimer(timer_);
        timer_ = 0;
    }
    buffer_.clear();
    source_.reset();
}

int GstDtmfSender::eventCode(char tone) {
    if (tone >= '0' && tone <= '9') {
        return tone - '0';
    }
    switch (tone) {
        case '*':
            return 10;
        case '#':
            return 11;
        case 'A':
        case 'a':
            return 12;
        case 'B':
        case 'b':
            return 13;
        case 'C':
        case 'c':
            return 14;
        case 'D':
        case 'd':
            return 15;
        default:
            return -1;
    }
}

bool GstDtmfSender::insertDTMF(const std::string& tones, int durationMs, int interToneGapMs) {
    if (!source_) {
        return false;
    }
    // The whole string is checked before anything changes, so "12x" is refused and leaves the
    // waiting tones alone. An empty string passes and clears them.
    const bool valid = std::all_of(tones.begin(), tones.end(),
                                   [](char tone) { return tone == ',' || eventCode(tone) >= 0; });
    if (!valid) {
        return false;
    }
    // As in the W3C sender: the new tones replace those still waiting; a tone being played
    // finishes first.
    buffer_ = tones;
    // A duration of 10 ms becomes 40 and one of 9000 becomes 6000; a gap below 30 ms becomes 30.
    durationMs_ = std::clamp(durationMs, 40, 6000);
    gapMs_ = std::max(interToneGapMs, 30);
    // Otherwise the pending timer picks up the new buffer when its step runs.
    if (timer_ == 0) {
        playNext();
    }
    return true;
}

void GstDtmfSender::setToneChangeHandler(std::function<void(const std::string&)> handler) {
    toneChanged_ = std::move(handler);
}

void GstDtmfSender::playNext() {
    // The timer that led here has fired, so its id no longer stands for anything to cancel.
    timer_ = 0;
    if (buffer_.empty() || !source_) {
        buffer_.clear();
        if (toneChanged_) {
            toneChanged_("");
        }
        return;
    }
    const char tone = buffer_.front();
    // Removed before the handler runs, so toneBuffer() then shows just the tones still to come.
    buffer_.erase(0, 1);
    if (toneChanged_) {
        toneChanged_(std::string(1, tone));
    }
    if (tone == ',') {
        after(kPauseMs, &GstDtmfSender::playNext);
        return;
    }
    // With 100 ms tones and 70 ms gaps, "1,2" starts 1 at 0 ms and stops it at 100, reaches the
    // comma at 170, plays 2 from 2170 to 2270 and reports the end at 2340.
    sendEvent(eventCode(tone), true);
    after(durationMs_, &GstDtmfSender::endTone);
}

void GstDtmfSender::endTone() {
    timer_ = 0;
    // A stop event carries no tone number, so the 0 is unused.
    sendEvent(0, false);
    after(gapMs_, &GstDtmfSender::playNext);
}

void GstDtmfSender::after(int delayMs, void (GstDtmfSender::*step)()) {
    timer_ = loop_.startTimer(std::chrono::milliseconds(delayMs), false,
                              [this, step, alive = lifetime_.guard()] {
                                  if (alive) {
                                      (this->*step)();
                                  }
                              });
}

bool GstDtmfSender::sendEvent(int code, bool start) {
    // The element itself refuses the event; its source pad takes it.
    const auto pad =
        source_ ? GstPadRef::adopt(gst_element_get_static_pad(source_.get(), "src")) : GstPadRef();
    if (!pad) {
        return false;
    }
    GstStructure* structure =
        start ? gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT, code,
                                  "volume", G_TYPE_INT, kEventVolume, "start", G_TYPE_BOOLEAN, TRUE,
                                  nullptr)
              : gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "start", G_TYPE_BOOLEAN,
                                  FALSE, nullptr);
    // Sending hands over the event, and with it the structure, whether or not the pad accepts it.
    return gst_pad_send_event(pad.get(),
                              gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, structure));
}

}  // namespace nembra
