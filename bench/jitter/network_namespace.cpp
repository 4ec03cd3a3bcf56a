/*
 * Opens named network namespaces and moves the calling thread into one and back, remembering where
 * it came from.
 */
#include "jitter/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace nembra::bench {

NetworkNamespace::NetworkNamespace(const std::string& name)
    : fd_(open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC)) {}

NetworkNamespace::~NetworkNamespace() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

InNamespace::InNamespace(const NetworkNamespace& target)
    : previous_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    // Enters only if the way back could be opened; otherwise the thread stays where it was.
    entered_ = previous_ >= 0 && target.valid() && setns(target.fd(), CLONE_NEWNET) == 0;
}

InNamespace::~InNamespace() {
    if (entered_) {
        setns(previous_, CLONE_NEWNET);
    }
    if (previous_ >= 0) {
        close(previous_);
    }
}

}  // namespace nembra::bench
