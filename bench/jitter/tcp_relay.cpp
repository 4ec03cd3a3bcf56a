/*
 * Forwards TCP connections from one network namespace to another on threads of its own. Once the
 * listening socket is bound, an acceptor thread opens an onward connection for each one it accepts
 * and hands the pair to a pump thread, which copies bytes both ways. The threads share a stop
 * flag, checked between polls, and the destructor sets it and joins them.
 */
#include "jitter/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nembra::bench {

namespace {

// An idle thread notices the stop flag within about this many milliseconds.
constexpr int kPollMs = 100;

sockaddr_in addressOf(const RelayEnd& end) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(end.port));
    inet_pton(AF_INET, end.address.c_str(), &address.sin_addr);
    return address;
}

// A TCP socket of the end's namespace.
int socketOf(const RelayEnd& end) {
    // A socket stays in the namespace it was made in, so the callers can bind or connect it after
    // this guard has moved the thread back.
    const InNamespace inside(*end.netns);
    return inside.entered() ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
}

int listenAt(const RelayEnd& end) {
    const int fd = socketOf(end);
    const int yes = 1;
    const sockaddr_in address = addressOf(end);
    // SO_REUSEADDR lets the port be bound again while old connections on it are still in
    // TIME_WAIT.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

int connectTo(const RelayEnd& end) {
    const int fd = socketOf(end);
    const sockaddr_in address = addressOf(end);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies what `from` has to `to`; false once `from` closed or either failed.
bool copyOnce(int from, int to) {
    char buffer[16384];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    // A write may take only part of the data: if 10000 of 16384 bytes go out, the next round sends
    // the other 6384.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t wrote = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (wrote <= 0) {
            return false;
        }
        sent += wrote;
    }
    return true;
}

}  // namespace

std::unique_ptr<TcpRelay> TcpRelay::start(const RelayEnd& from, RelayEnd to) {
    const int listener = listenAt(from);
    if (listener < 0) {
        return nullptr;
    }
    return std::unique_ptr<TcpRelay>(new TcpRelay(listener, std::move(to)));
}

// acceptor_ is the last member declared, so its thread starts when all the others are ready.
TcpRelay::TcpRelay(int listener, RelayEnd to)
    : listener_(listener), to_(std::move(to)), acceptor_([this] { accept(); }) {}

TcpRelay::~TcpRelay() {
    // The acceptor is joined first because it alone adds to pumps_; after that the list can be
    // walked without the lock.
    stopping_ = true;
    acceptor_.join();
    for (std::thread& pump : pumps_) {
        pump.join();
    }
    close(listener_);
}

void TcpRelay::accept() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) {
            continue;
        }
        const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            continue;
        }
        const int upstream = connectTo(to_);
        if (upstream < 0) {
            close(accepted);
            continue;
        }
        const std::lock_guard lock(mutex_);
        pumps_.emplace_back([this, accepted, upstream] { pump(accepted, upstream); });
    }
}

void TcpRelay::pump(int accepted, int upstream) {
    pollfd ends[2] = {{accepted, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
        if (poll(ends, 2, kPollMs) <= 0) {
            continue;
        }
        // Any event counts, not just POLLIN: after a hang-up or an error the read reports the end,
        // and that stops the pump.
        if (ends[0].revents != 0) {
            open = copyOnce(accepted, upstream);
        }
        if (open && ends[1].revents != 0) {
            open = copyOnce(upstream, accepted);
        }
    }
    close(accepted);
    close(upstream);
}

}  // namespace nembra::bench
