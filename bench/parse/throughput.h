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

using ParseFunction = std::function<void(std::string_view)>;

// Parses the corpus again and again, round after round, for at least `seconds` of steady-clock
// time and reports the rate.
Throughput measure(const std::vector<std::string>& corpus, const ParseFunction& parse,
                   double seconds);

// The best rate of each parser over `trials` short measurements that take turns, so that both
// see the same machine: on a shared machine the best of many short runs is the figure that the
// other load disturbed least.
std::vector<Throughput> measureInTurns(const std::vector<std::string>& corpus,
                                       const std::vector<ParseFunction>& parsers, double seconds,
                                       int trials);

}  // namespace nembra::bench
