#include "lib/core/network/http_memory_release.h"

#include <chrono>

#include "lib/core/platform/freed_memory.h"

namespace nembra {

void HttpMemoryRelease::noteLargeAnswer() {
    // Qt's network thread frees what it buffered on its own schedule, mostly within the first
    // second and at times a few seconds later; a second pass takes that too.
    soon_ = timers_.singleShot(std::chrono::seconds(1), [] { releaseFreedMemory(); });
    later_ = timers_.singleShot(std::chrono::seconds(5), [] { releaseFreedMemory(); });
}

}  // namespace nembra
