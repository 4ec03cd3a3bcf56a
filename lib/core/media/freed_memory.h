#pragma once

namespace nembra {

// Hands the whole pages of freed heap memory back to the system. A call's media pipeline frees
// megabytes of buffers, scattered through the allocator's arenas, when it ends; left alone,
// glibc keeps most of them resident from one call to the next. Does nothing on other C
// libraries.
void releaseFreedMemory();

}  // namespace nembra
