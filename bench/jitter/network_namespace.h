#pragma once

#include <string>

namespace nembra::bench {

// A named network namespace (under /run/netns), held open.
class NetworkNamespace {
public:
    explicit NetworkNamespace(const std::string& name);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Moves the calling thread into a namespace until the end of the scope. Sockets made and
// processes started meanwhile belong to it; sockets keep it after the scope ends.
class InNamespace {
public:
    explicit InNamespace(const NetworkNamespace& target);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;

    bool entered() const { return entered_; }

private:
    int previous_ = -1;
    bool entered_ = false;
};

}  // namespace nembra::bench
