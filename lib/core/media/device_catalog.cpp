/*
 * Lists the audio devices GStreamer finds and builds the capture and playback elements of a call
 * from them. A device monitor reports changes through a bus handler, which marks the cached list
 * stale and calls the change listener; the next query then reads the devices again, system default
 * first. That order is what lets an empty id or a vanished device resolve to the default. The
 * mutex guards the cache, the selections and the listener, and is released before devices are read
 * or the listener runs.
 */
#include "lib/core/media/device_catalog.h"

#include <algorithm>
#include <numeric>

namespace nembra {

namespace {

std::string takeString(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// A stable id for a device: the sound server's own name where it gives one.
std::string deviceIdOf(GstDevice* device) {
    if (GstStructure* properties = gst_device_get_properties(device)) {
        std::string id;
        for (const char* key : {"node.name", "device.name", "alsa.name"}) {
            if (const char* value = gst_structure_get_string(properties, key)) {
                // Copied at once, as the text belongs to the structure freed below. The first key
                // present decides, even when its value is empty; the internal name is then tried
                // next.
                id = value;
                break;
            }
        }
        gst_structure_free(properties);
        if (!id.empty()) {
            return id;
        }
    }
    // Asked first because a device class need not have the property, and GLib warns about reading
    // an unknown one.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") != nullptr) {
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        auto id = takeString(name);
        if (!id.empty()) {
            return id;
        }
    }
    return takeString(gst_device_get_display_name(device));
}

// The sound server's buffering of a device's element, where it has GStreamer's audio-device
// properties (PulseAudio's, ALSA's): `latencyUs` is how much it hands over at a time, which is
// also the latency asked of the device, and `bufferUs` how much it holds at most.
void setBuffering(GstElement* element, gint64 bufferUs, gint64 latencyUs) {
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "buffer-time") != nullptr &&
        g_object_class_find_property(type, "latency-time") != nullptr) {
        // The arguments must be 64 bits wide, since g_object_set reads them untyped from the
        // variable argument list; an int could garble what follows.
        g_object_set(element, "buffer-time", bufferUs, "latency-time", latencyUs, nullptr);
    }
}

// Capture in 10 ms pieces, the sound server asked for 10 ms of latency, and at most 60 ms held
// should the call's thread fall behind (older sound is dropped rather than sent late).
constexpr gint64 kCaptureLatencyUs = 10'000;
constexpr gint64 kCaptureBufferUs = 60'000;

// Playback keeps 20 ms queued in the sound server, refilled 5 ms at a time, and allows itself
// 5 ms between a buffer's time and its rendering; the defaults (200 ms and 20 ms) were over
// half of the time from the far end's mouth to the user's ear (bench/voice).
constexpr gint64 kPlaybackLatencyUs = 5'000;
constexpr gint64 kPlaybackBufferUs = 20'000;
constexpr guint64 kPlaybackDeadlineNs = 5 * GST_MSECOND;

}  // namespace

// Without devices the monitor stays null, the list stays empty, and makeSource() and makeSink()
// give their substitutes, the test tone and the discarding sink.
DeviceCatalog::DeviceCatalog(bool useDevices, MediaLog log) : log_(std::move(log)) {
    if (!useDevices) {
        return;
    }
    monitor_ = GstRef<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Sink", nullptr);
    const auto bus = GstRef<GstBus>::adopt(gst_device_monitor_get_bus(monitor_.get()));
    // Set before the monitor starts, so that no message posted from then on passes it by. It gets
    // a bare pointer to this object, which the destructor therefore has to take back.
    gst_bus_set_sync_handler(bus.get(), &DeviceCatalog::onBusMessage, this, nullptr);
    if (!gst_device_monitor_start(monitor_.get())) {
        log_.warning("Audio device monitor did not start; no audio devices are listed");
    }
}

DeviceCatalog::~DeviceCatalog() {
    if (!monitor_) {
        return;
    }
    // Stopped first, then the handler is removed, so that a bus someone still holds cannot call
    // into a destroyed object.
    gst_device_monitor_stop(monitor_.get());
    const auto bus = GstRef<GstBus>::adopt(gst_device_monitor_get_bus(monitor_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

// PulseAudio's provider marks its defaults ("is-default") and its monitors ("device.class").
DeviceCatalog::DefaultTraits defaultTraitsOf(GstDevice* device) {
    DeviceCatalog::DefaultTraits traits;
    if (GstStructure* properties = gst_device_get_properties(device)) {
        gboolean isDefault = FALSE;
        traits.serverDefault =
            gst_structure_get_boolean(properties, "is-default", &isDefault) && isDefault;
        const char* deviceClass = gst_structure_get_string(properties, "device.class");
        traits.monitor = deviceClass != nullptr && std::string_view(deviceClass) == "monitor";
        gst_structure_free(properties);
    }
    return traits;
}

std::vector<DeviceCatalog::Entry> DeviceCatalog::readEntries() const {
    std::vector<Entry> result;
    if (!monitor_) {
        return result;
    }
    GList* devices = gst_device_monitor_get_devices(monitor_.get());
    for (GList* item = devices; item != nullptr; item = item->next) {
        auto device = GstRef<GstDevice>::adopt(GST_DEVICE(item->data));  // the list's reference
        const char* kind = gst_device_has_classes(device.get(), "Audio/Source") ? "audioinput"
                           : gst_device_has_classes(device.get(), "Audio/Sink") ? "audiooutput"
                                                                                : nullptr;
        if (kind == nullptr) {
            continue;
        }
        const DefaultTraits traits = defaultTraitsOf(device.get());
        // Members in braces are initialised left to right, so the device is read for its id and
        // name before it is moved away.
        result.push_back({{deviceIdOf(device.get()), kind,
                           takeString(gst_device_get_display_name(device.get()))},
                          std::move(device),
                          traits});
    }
    // Only the cells are freed; each device's reference was taken over above, even for skipped
    // ones.
    g_list_free(devices);
    std::vector<DefaultTraits> traits;
    for (const Entry& entry : result) {
        traits.push_back(entry.traits);
    }
    std::vector<Entry> ordered;
    for (std::size_t index : systemDefaultOrder(traits)) {
        ordered.push_back(std::move(result[index]));
    }
    return ordered;
}

// Ranks the server's default 0, ordinary devices 1 and monitors 2: a monitor, a plain device and
// the default, listed so, give the order 2, 1, 0. The sort is stable, so equals keep their listed
// order, and a monitor marked as default still ranks 0.
std::vector<std::size_t> DeviceCatalog::systemDefaultOrder(
    const std::vector<DefaultTraits>& devices) {
    const auto rank = [](const DefaultTraits& device) {
        return device.serverDefault ? 0 : device.monitor ? 2 : 1;
    };
    std::vector<std::size_t> order(devices.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return rank(devices[left]) < rank(devices[right]);
    });
    return order;
}

std::vector<DeviceCatalog::Entry> DeviceCatalog::entries() const {
    {
        std::lock_guard lock(mutex_);
        if (!stale_) {
            return known_;
        }
    }
    auto read = readEntries();
    std::lock_guard lock(mutex_);
    known_ = read;
    stale_ = false;
    return read;
}

std::vector<ortane::MediaDeviceInfo> DeviceCatalog::infosOf(const std::vector<Entry>& entries) {
    std::vector<ortane::MediaDeviceInfo> result;
    for (const auto& entry : entries) {
        result.push_back(entry.info);
    }
    return result;
}

// Marks the cache stale to force a fresh reading, whereas knownDevices() is content with the
// cache.
std::vector<ortane::MediaDeviceInfo> DeviceCatalog::devices() const {
    {
        std::lock_guard lock(mutex_);
        stale_ = true;
    }
    return infosOf(entries());
}

std::vector<ortane::MediaDeviceInfo> DeviceCatalog::knownDevices() const {
    return infosOf(entries());
}

bool DeviceCatalog::hasDevice(const std::string& deviceId, const std::string& kind) const {
    for (const auto& device : knownDevices()) {
        if (device.deviceId == deviceId && device.kind == kind) {
            return true;
        }
    }
    return false;
}

// Only remembers the choice, unchecked; it takes effect when makeSource() next runs without an id
// of its own, and elements already made stay as they are.
void DeviceCatalog::selectInput(std::string deviceId) {
    std::lock_guard lock(mutex_);
    selectedInput_ = std::move(deviceId);
}

void DeviceCatalog::selectOutput(std::string deviceId) {
    std::lock_guard lock(mutex_);
    selectedOutput_ = std::move(deviceId);
}

// An empty id matches the first device of the kind, which is the system default. A named device
// that is missing or yields no element leads to one more call with the empty id, which cannot
// recurse again. Null means that this failed too.
GstElement* DeviceCatalog::makeFromDevice(const std::string& deviceId, const std::string& kind,
                                          ElementCensus& census) const {
    GstElement* element = nullptr;
    for (const auto& entry : entries()) {
        if (entry.info.kind == kind && (deviceId.empty() || entry.info.deviceId == deviceId)) {
            element = census.adopt(gst_device_create_element(entry.device.get(), nullptr));
            break;
        }
    }
    if (element == nullptr && !deviceId.empty()) {
        // The chosen device has gone: the system default (the first listed) plays on.
        return makeFromDevice("", kind, census);
    }
    return element;
}

GstElement* DeviceCatalog::makeSource(const std::string& deviceId, ElementCensus& census) const {
    std::string wanted = deviceId;
    if (wanted.empty()) {
        // Held just for the copy, because makeFromDevice() takes the mutex again through
        // entries().
        std::lock_guard lock(mutex_);
        wanted = selectedInput_;
    }
    if (GstElement* source = makeFromDevice(wanted, "audioinput", census)) {
        setBuffering(source, kCaptureBufferUs, kCaptureLatencyUs);
        return source;
    }
    log_.warning("No audio input device; sending a test tone instead");
    GstElement* tone = census.make("audiotestsrc");
    if (tone != nullptr) {
        // Being live, the tone is paced by the clock like a microphone instead of running as fast
        // as it can.
        g_object_set(tone, "is-live", TRUE, "wave", 0 /* sine */, "freq", 440.0, "volume", 0.2,
                     "samplesperbuffer", 960, nullptr);
    }
    return tone;
}

GstElement* DeviceCatalog::makeSink(ElementCensus& census) const {
    std::string wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = selectedOutput_;
    }
    if (GstElement* sink = makeFromDevice(wanted, "audiooutput", census)) {
        setBuffering(sink, kPlaybackBufferUs, kPlaybackLatencyUs);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "processing-deadline") !=
            nullptr) {
            g_object_set(sink, "processing-deadline", kPlaybackDeadlineNs, nullptr);
        }
        return sink;
    }
    log_.warning("No audio output device; received audio is discarded");
    GstElement* discard = census.make("fakesink");
    if (discard != nullptr) {
        // Syncing to the clock uses up audio at playing speed, and without async the sink does not
        // hold up the pipeline's state change waiting for a first buffer.
        g_object_set(discard, "sync", TRUE, "async", FALSE, nullptr);
    }
    return discard;
}

void DeviceCatalog::setChangeListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    changeListener_ = std::move(listener);
}

GstBusSyncReply DeviceCatalog::onBusMessage(GstBus*, GstMessage* dropped, gpointer data) {
    // A handler that drops a message owns it.
    const auto message = GstMessageRef::adopt(dropped);
    auto* self = static_cast<DeviceCatalog*>(data);
    const auto type = GST_MESSAGE_TYPE(message.get());
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
        type == GST_MESSAGE_DEVICE_CHANGED) {
        // Copied and called after the mutex is released: a listener that asks for the devices
        // would otherwise lock it twice. The list is marked stale before the call, so such a
        // listener gets a new reading.
        std::function<void()> listener;
        {
            std::lock_guard lock(self->mutex_);
            self->stale_ = true;
            listener = self->changeListener_;
        }
        if (listener) {
            listener();
        }
    }
    // Dropped also when it is of another type, so nothing queues up on the bus.
    return GST_BUS_DROP;
}

}  // namespace nembra
