#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string_view>

namespace nembra {

// Turns SIGINT and SIGTERM into a call on the Qt event loop, so that the program can end as on
// a normal quit (saving what it still holds, stopping what it runs) before it exits. One instance
// per process; while it lives, the two signals no longer end the process by themselves.
class TerminationSignals {
public:
    // `onSignal` gets "SIGINT" or "SIGTERM", once per signal received.
    explicit TerminationSignals(std::function<void(std::string_view signalName)> onSignal);
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readSignals();

    std::function<void(std::string_view)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nembra
