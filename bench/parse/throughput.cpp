/*
 * Turns repeated parsing into rates. measureInTurns splits the time among trials and parsers and
 * calls measure for each share; measure loops over the corpus until its share is used up, and the
 * best rate per parser is kept.
 */
#include "bench/parse/throughput.h"

#include <chrono>

namespace nembra::bench {

Throughput measure(const std::vector<std::string>& corpus,
                   const std::function<void(std::string_view)>& parse, double seconds) {
    using Clock = std::chrono::steady_clock;
    std::size_t corpus_bytes = 0;
    for (const std::string& message : corpus) {
        corpus_bytes += message.size();
    }
    for (const std::string& message : corpus) {  // warm the caches and the lazy tables
        parse(message);
    }
    const Clock::time_point start = Clock::now();
    std::size_t rounds = 0;
    double elapsed = 0;
    do {
        // The clock is read once per 20 rounds, so its cost hardly counts; a run can therefore
        // overshoot `seconds` by up to one batch.
        for (int i = 0; i < 20; ++i, ++rounds) {
            for (const std::string& message : corpus) {
                parse(message);
            }
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    // `rounds` counts whole passes over the corpus: 40 rounds of 5 messages in 0.5 s are 400
    // messages/s.
    return {static_cast<double>(rounds * corpus.size()) / elapsed,
            static_cast<double>(rounds * corpus_bytes) / elapsed / 1e6};
}

std::vector<Throughput> measureInTurns(const std::vector<std::string>& corpus,
                                       const std::vector<ParseFunction>& parsers, double seconds,
                                       int trials) {
    // Rates start at 0, so a parser's first trial replaces them.
    std::vector<Throughput> best(parsers.size());
    const double trial_seconds = seconds / trials / static_cast<double>(parsers.size());
    for (int trial = 0; trial < trials; ++trial) {
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            Throughput rate = measure(corpus, parsers[i], trial_seconds);
            if (rate.messages_per_second > best[i].messages_per_second) {
                best[i] = rate;
            }
        }
    }
    return best;
}

}  // namespace nembra::bench
