#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace nembra::testing {

// A playback sink for tests: converts what it gets to 44.1 kHz mono 16-bit, counts the samples
// and discards them, as fast as they come (no clock), so a test sees what a speaker would play.
class CountingAudioSink {
public:
    CountingAudioSink() : counted_(std::make_shared<std::atomic<qint64>>(0)) {}

    qint64 samples() const { return counted_->load(); }

    // A new sink element each call, for GstAudioPlayer's sink factory; all of them add to one
    // count.
    GstElement* make() const {
        GstElement* bin = gst_parse_bin_from_description(
            "audioconvert ! audioresample ! "
            "capsfilter caps=audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
            "fakesink name=counter sync=false signal-handoffs=true",
            TRUE, nullptr);
        GstElement* counter = gst_bin_get_by_name(GST_BIN(bin), "counter");
        auto* shared = new std::shared_ptr<std::atomic<qint64>>(counted_);
        g_signal_connect_data(
            counter, "handoff", G_CALLBACK(&CountingAudioSink::onHandoff), shared,
            [](gpointer data, GClosure*) {
                delete static_cast<std::shared_ptr<std::atomic<qint64>>*>(data);
            },
            GConnectFlags(0));
        gst_object_unref(counter);
        return bin;
    }

private:
    static void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
        auto& counted = *static_cast<std::shared_ptr<std::atomic<qint64>>*>(data);
        *counted += static_cast<qint64>(gst_buffer_get_size(buffer) / 2);
    }

    std::shared_ptr<std::atomic<qint64>> counted_;
};

}  // namespace nembra::testing
