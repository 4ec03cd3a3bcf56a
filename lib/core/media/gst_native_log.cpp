/*
 * Carries GStreamer debug lines from whatever thread emits them to a logger on the event loop. A
 * registered callback formats each line and posts it, and the posted task looks the logger up
 * again before writing. Callback and tasks hold the shared state weakly, so neither keeps it alive
 * once its owner is gone. Routing registers the callback once; stopping only clears the logger, so
 * routing can resume later.
 */
#include "lib/core/media/gst_native_log.h"

#include <mutex>
#include <string>

namespace nembra {

struct GstNativeLogState {
    explicit GstNativeLogState(ortane::EventLoop& loop) : loop(loop) {}

    ortane::EventLoop& loop;
    std::mutex mutex;
    // Set and cleared on the loop, read from GStreamer's threads.
    ortane::Logger* logger = nullptr;

    ortane::Logger* currentLogger() {
        const std::lock_guard lock(mutex);
        return logger;
    }
};

namespace {

using StateHandle = std::weak_ptr<GstNativeLogState>;

// GStreamer pads its level names to one width.
std::string levelName(GstDebugLevel level) {
    std::string name = gst_debug_level_get_name(level);
    // "INFO  " has its last non-space at index 3, so erasing starts at 4; an all-space name gives
    // npos + 1 = 0 and ends up empty.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string baseName(const gchar* file) {
    const std::string path = file != nullptr ? file : "";
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs on whichever thread GStreamer logs from.
void forwardLine(GstDebugCategory* category, GstDebugLevel level, const gchar* file,
                 const gchar* /*function*/, gint line, GObject* /*object*/,
                 GstDebugMessage* message, gpointer data) {
    const auto state = static_cast<StateHandle*>(data)->lock();
    // Tested before any formatting, so a stopped log costs no string building.
    if (!state || state->currentLogger() == nullptr) {
        return;
    }
    const gchar* text = gst_debug_message_get(message);
    std::string entry = "webrtc: (" + baseName(file) + ":" + std::to_string(line) +
                        "): " + levelName(level) + " " + gst_debug_category_get_name(category) +
                        ": " + (text != nullptr ? text : "");
    // The task owns its text, because GStreamer's message is valid only during the callback. The
    // logger is checked again since stop() may run before the task does.
    state->loop.post([weak = StateHandle(state), entry = std::move(entry)] {
        if (const auto alive = weak.lock()) {
            if (ortane::Logger* logger = alive->currentLogger()) {
                logger->i(entry);
            }
        }
    });
}

void releaseHandle(gpointer data) {
    delete static_cast<StateHandle*>(data);
}

}  // namespace

GstNativeLog::GstNativeLog(ortane::EventLoop& loop)
    : state_(std::make_shared<GstNativeLogState>(loop)) {}

GstNativeLog::~GstNativeLog() {
    if (logFunctionData_ != nullptr) {
        // Removal matches the data pointer, so another instance's registration of the same
        // function stays. It also runs releaseHandle, which frees the handle.
        gst_debug_remove_log_function_by_data(logFunctionData_);
    }
}

GstDebugLevel GstNativeLog::gstLevelFor(NativeLogSeverity severity) {
    switch (severity) {
        case NativeLogSeverity::verbose:
            return GST_LEVEL_DEBUG;
        case NativeLogSeverity::info:
            return GST_LEVEL_INFO;
        case NativeLogSeverity::warning:
            return GST_LEVEL_WARNING;
    }
    // Reached only by a value outside the enumerators.
    return GST_LEVEL_WARNING;
}

void GstNativeLog::route(ortane::Logger& logger, NativeLogSeverity severity) {
    // Initialised first, so that the initialisation does not put back the console printer.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    {
        const std::lock_guard lock(state_->mutex);
        state_->logger = &logger;
    }
    // A later call only swaps the logger and threshold; registering twice would log each line
    // twice.
    if (logFunctionData_ == nullptr) {
        logFunctionData_ = new StateHandle(state_);
        gst_debug_add_log_function(&forwardLine, logFunctionData_, &releaseHandle);
        // The lines now go to the troubleshooting log; the console printer stays only when a
        // developer asked for it through GST_DEBUG.
        if (g_getenv("GST_DEBUG") == nullptr) {
            gst_debug_remove_log_function(gst_debug_log_default);
        }
    }
    gst_debug_set_active(TRUE);
    // The threshold is process-wide, so the latest call decides it for all instances.
    gst_debug_set_default_threshold(gstLevelFor(severity));
}

void GstNativeLog::stop() {
    const std::lock_guard lock(state_->mutex);
    state_->logger = nullptr;
}

}  // namespace nembra
