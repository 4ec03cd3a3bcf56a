#pragma once

namespace nembra {

// Hands the whole pages of freed heap memory back to the system. After a burst of work that
// freed megabytes scattered through the allocator's arenas (a call's media pipeline ending, a
// flood of received messages), glibc would otherwise keep most of them resident for good. Does
// nothing on other C libraries.
void releaseFreedMemory();

}  // namespace nembra
