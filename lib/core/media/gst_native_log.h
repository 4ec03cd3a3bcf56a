#pragma once

#include <gst/gst.h>

#include <memory>

#include "lib/core/diagnostics/native_media_log.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

struct GstNativeLogState;

// GStreamer's debug log as the media engine's native log. Lines come from GStreamer's own
// threads; each is posted to the loop before it reaches the logger, as
// "webrtc: (<file>:<line>): <LEVEL> <category>: <text>". The loop must outlive this object.
class GstNativeLog final : public NativeMediaLog {
public:
    explicit GstNativeLog(ortane::EventLoop& loop);
    ~GstNativeLog() override;

    GstNativeLog(const GstNativeLog&) = delete;
    GstNativeLog& operator=(const GstNativeLog&) = delete;

    void route(ortane::Logger& logger, NativeLogSeverity severity) override;
    void stop() override;

    static GstDebugLevel gstLevelFor(NativeLogSeverity severity);

private:
    // Shared with the lines on their way to the loop.
    std::shared_ptr<GstNativeLogState> state_;
    // GStreamer's handle on `state_`, released when the log function is removed.
    void* logFunctionData_ = nullptr;
};

}  // namespace nembra
