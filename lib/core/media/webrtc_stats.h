#pragma once

#include <gst/gst.h>

#include "ortane/media/rtc_stats.h"

namespace nembra {

// webrtcbin's get-stats reply as the W3C report list: "packets-received" becomes
// "packetsReceived", the type enumeration becomes "inbound-rtp" and so on. Members that are not
// plain numbers, truth values or texts are left out.
ortane::StatsReportList statsFromWebRtcBin(const GstStructure* reply);

}  // namespace nembra
