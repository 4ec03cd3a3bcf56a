#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nembra::bench {

struct Throughput {
    double messages_per_second = 0;
    double megabytes_per_second = 0;  // 10^6 bytes
};

// Parses the corpus again and again, round after round, for at least `seconds` of steady-clock
// time and reports the rate.
Throughput measure(const std::vector<std::string>& corpus,
                   const std::function<void(std::string_view)>& parse, double seconds);

}  // namespace nembra::bench
