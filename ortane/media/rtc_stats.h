#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ortane {

using StatsValue = std::variant<std::int64_t, double, bool, std::string>;

// One entry of a statistics report, with the W3C type ("inbound-rtp", "outbound-rtp",
// "remote-inbound-rtp", "candidate-pair", "transport", "media-source", ...) and its members
// under their W3C names ("packetsReceived", "bytesSent", "jitter", "packetsLost",
// "roundTripTime", "audioLevel", ...).
struct StatsReport {
    std::string id;
    std::string type;
    double timestampMs = 0;
    std::map<std::string, StatsValue> values;

    // A numeric member as a double (integers converted), or none.
    std::optional<double> number(const std::string& name) const;
};

using StatsReportList = std::vector<StatsReport>;

}  // namespace ortane
