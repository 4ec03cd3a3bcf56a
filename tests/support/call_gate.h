#pragma once

#include <vector>

#include "lib/core/async/async_outcome.h"

namespace nembra::testing {

// Holds the calls of a fake while `hold` is set: each waits on its gate until the test lets it
// go, oldest first. Header only.
class CallGate {
public:
    bool hold = false;

    // Open at once unless holding.
    AsyncDone next() {
        AsyncDone gate;
        if (hold) {
            gates_.push_back(gate);
        } else {
            gate.resolve({});
        }
        return gate;
    }
    int waiting() const { return static_cast<int>(gates_.size()); }
    void releaseOne() {
        AsyncDone first = gates_.front();
        gates_.erase(gates_.begin());
        first.resolve({});
    }
    // Lets go every call waiting now; calls that these start wait for the next release.
    void release() {
        const std::vector<AsyncDone> gates = std::exchange(gates_, {});
        for (AsyncDone gate : gates) {
            gate.resolve({});
        }
    }

private:
    std::vector<AsyncDone> gates_;
};

}  // namespace nembra::testing
