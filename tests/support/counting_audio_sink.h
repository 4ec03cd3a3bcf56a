#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <string>

namespace nembra::testing {

// A playback sink for tests: converts what it gets to 44.1 kHz mono 16-bit, counts the samples
// and discards them, so a test sees what a speaker would play. It takes them as fast as they
// come, or, with `realTime`, at the pace a speaker would.
class CountingAudioSink {
public:
    explicit CountingAudioSink(bool realTime = false)
        : counted_(std::make_shared<std::atomic<qint64>>(0)), realTime_(realTime) {}

    qint64 samples() const { return counted_->load(); }

    // A new sink element each call, for GstAudioPlayer's sink factory; all of them add to one
    // count.
    GstElement* make() const {
        const std::string description =
            std::string(
                "audioconvert ! audioresample ! "
                "capsfilter caps=audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
                "fakesink name=counter signal-handoffs=true sync=") +
            (realTime_ ? "true" : "false");
        GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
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
    bool realTime_;
};

}  // namespace nembra::testing
