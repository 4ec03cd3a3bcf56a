/*
 * Looks up a statistics member and gives it as a double; a missing name, a bool and a string all
 * yield nullopt.
 */
#include "ortane/media/rtc_stats.h"

namespace ortane {

std::optional<double> StatsReport::number(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&found->second)) {
        // Integers beyond 2^53 may be rounded.
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&found->second)) {
        return *real;
    }
    return std::nullopt;
}

}  // namespace ortane
