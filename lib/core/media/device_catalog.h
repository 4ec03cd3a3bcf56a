#pragma once

#include <gst/gst.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/core/media/element_census.h"
#include "lib/core/media/gst_ref.h"
#include "lib/core/media/media_log.h"
#include "ortane/media/media_device.h"

namespace nembra {

// The audio devices GStreamer's device monitor sees (PulseAudio or PipeWire on a desktop), the
// user's chosen input and output, and the elements that capture from and play to them. With no
// device at all it hands out a test tone and a sink that discards.
class DeviceCatalog {
public:
    // `useDevices` false never touches a sound server (tests and benchmarks).
    DeviceCatalog(bool useDevices, MediaLog log);
    ~DeviceCatalog();

    DeviceCatalog(const DeviceCatalog&) = delete;
    DeviceCatalog& operator=(const DeviceCatalog&) = delete;

    // Reads the monitor's devices afresh (a listing for the user).
    std::vector<ortane::MediaDeviceInfo> devices() const;
    // The devices of the last reading, which a device being added, removed or changed makes
    // stale. A call's elements come from it: reading again would ask every sound server that is
    // not running once more, and PulseAudio's provider leaks a connection each time it is asked.
    std::vector<ortane::MediaDeviceInfo> knownDevices() const;
    bool hasDevice(const std::string& deviceId, const std::string& kind) const;

    // "" goes back to the system default, the first listed device of its kind.
    void selectInput(std::string deviceId);
    void selectOutput(std::string deviceId);

    // A capture element for `deviceId` (empty: the selected or first input), else a test tone.
    GstElement* makeSource(const std::string& deviceId, ElementCensus& census) const;
    // A playback element for the selected or first output, else a sink that discards.
    GstElement* makeSink(ElementCensus& census) const;

    // Called on a GStreamer thread when a device is added or removed.
    void setChangeListener(std::function<void()> listener);

    // What the order of the listing reads of a device.
    struct DefaultTraits {
        bool serverDefault = false;  // the sound server's own default of its kind
        bool monitor = false;        // the monitor of an output, listed as an input
    };
    // The order devices are listed in, as positions in `devices`: the sound server's defaults
    // first, then real devices, then the monitors of outputs (which record silence), each group
    // in the monitor's order. Whoever takes the first device of a kind takes the system default.
    static std::vector<std::size_t> systemDefaultOrder(const std::vector<DefaultTraits>& devices);

private:
    struct Entry {
        ortane::MediaDeviceInfo info;
        GstRef<GstDevice> device;
        DefaultTraits traits;
    };

    std::vector<Entry> readEntries() const;
    std::vector<Entry> entries() const;
    static std::vector<ortane::MediaDeviceInfo> infosOf(const std::vector<Entry>& entries);
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer self);
    GstElement* makeFromDevice(const std::string& deviceId, const std::string& kind,
                               ElementCensus& census) const;

    MediaLog log_;
    GstRef<GstDeviceMonitor> monitor_;
    mutable std::mutex mutex_;
    std::string selectedInput_;
    std::string selectedOutput_;
    std::function<void()> changeListener_;
    mutable std::vector<Entry> known_;
    mutable bool stale_ = true;
};

}  // namespace nembra
