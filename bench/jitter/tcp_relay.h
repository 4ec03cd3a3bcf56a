#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jitter/network_namespace.h"

namespace nembra::bench {

// One side of a relay: an IPv4 address and port in a network namespace.
struct RelayEnd {
    const NetworkNamespace* netns;
    std::string address;
    int port;
};

// Listens at `from` and joins each connection it accepts to a new connection to `to`, byte for
// byte both ways, until either side closes. Lets a phone in one namespace reach a server that
// listens on another namespace's loopback address. Stops and closes everything when destroyed.
class TcpRelay {
public:
    static std::unique_ptr<TcpRelay> start(const RelayEnd& from, RelayEnd to);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

private:
    TcpRelay(int listener, RelayEnd to);
    void accept();
    void pump(int accepted, int upstream);

    int listener_;
    RelayEnd to_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace nembra::bench
