/*
 * Carries signals from the handler to the event loop: writeSignalToPipe puts one byte into the
 * pipe, the notifier wakes on the read end, and readSignals drains it, calling onSignal_ for each
 * byte. Pipe and notifier are ready before the handlers are installed, and the default actions are
 * restored before either is taken down.
 */
#include "lib/core/platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace nembra {

namespace {

// A signal handler can reach nothing but process-wide state: it only writes the signal's number
// into this pipe, and the event loop reads it from there (the self-pipe pattern).
volatile std::sig_atomic_t signalPipeWriteEnd = -1;

extern "C" void writeSignalToPipe(int signal) {
    // The handler may interrupt code that is about to read errno, so the value is put back after
    // the write.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipeWriteEnd, &number, 1);
    errno = savedErrno;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::string_view signalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(std::string_view)> onSignal)
    : onSignal_(std::move(onSignal)) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the read loop stops once
    // the pipe is empty.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the signal pipe");
    }
    signalPipeWriteEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readSignals(); });
    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    for (int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    signalPipeWriteEnd = -1;
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::readSignals() {
    unsigned char number = 0;
    while (::read(pipe_[0], &number, 1) == 1) {
        onSignal_(signalName(number));
    }
}

}  // namespace nembra
