// sip-phone: a headless phone on the SIP stack for interop scenarios and for debugging a
// deployment. See kSipPhoneUsage for the command line.
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/platform/termination_signals.h"
#include "tools/sip_phone/event_writer.h"
#include "tools/sip_phone/sip_phone.h"
#include "tools/sip_phone/sip_phone_exit_code.h"
#include "tools/sip_phone/sip_phone_options.h"

namespace {

using ortane::tools::EventWriter;
using ortane::tools::PhoneEvent;
using ortane::tools::PhoneEventKind;
using ortane::tools::SipPhoneExitCode;

int exitWith(SipPhoneExitCode code) {
    return static_cast<int>(code);
}

// The first line of the file, without its line end; none when the file cannot be read or the
// line is empty.
std::optional<std::string> readPasswordFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    // getline drops the '\n' but leaves the '\r' of a file with Windows line ends, which would
    // otherwise become part of the password. Spaces are kept, since they may belong to it.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    ortane::tools::SipPhoneCommandLine commandLine =
        ortane::tools::parseSipPhoneCommandLine(arguments);
    switch (commandLine.outcome) {
        case ortane::tools::SipPhoneCommandLine::Outcome::help:
            std::cout << ortane::tools::kSipPhoneUsage;
            return exitWith(SipPhoneExitCode::completed);
        case ortane::tools::SipPhoneCommandLine::Outcome::usageError:
            std::cerr << "sip-phone: " << commandLine.error << "\n\n"
                      << ortane::tools::kSipPhoneUsage;
            return exitWith(SipPhoneExitCode::usage);
        case ortane::tools::SipPhoneCommandLine::Outcome::run:
            break;
    }

    // A steady clock keeps the elapsed times from jumping when the system time is changed.
    const auto started = std::chrono::steady_clock::now();
    EventWriter events(std::cout, [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    });

    ortane::tools::SipPhoneOptions& options = commandLine.options;
    // This must come before the phone is built: its constructor registers the password for masking
    // and takes the options over. No event loop runs yet, so a failure is written and returned
    // directly.
    if (options.passwordFile) {
        options.password = readPasswordFile(*options.passwordFile);
        if (!options.password) {
            events.write(PhoneEvent(PhoneEventKind::error)
                             .text("message", "The password file " + *options.passwordFile +
                                                  " cannot be read or its first line is empty."));
            return exitWith(SipPhoneExitCode::failed);
        }
    }

    // Order matters for these three objects: the phone works on Qt's event loop, and the signal
    // handler refers to the phone. They are destroyed in reverse, so the handler goes first and
    // the application last.
    QCoreApplication application(argc, argv);
    // Events go to standard output and the log to standard error, so a program reading the events
    // gets no log lines mixed in. The options are moved from here on.
    ortane::tools::SipPhone phone(std::move(options), events, std::cerr, ::isatty(STDERR_FILENO));
    nembra::TerminationSignals terminationSignals(
        [&phone](std::string_view signalName) { phone.interrupt(signalName); });
    // QCoreApplication::exit has no effect before exec() runs. The phone posts its result to the
    // loop, so even a start that fails at once ends the loop below.
    phone.start([](SipPhoneExitCode code) { QCoreApplication::exit(exitWith(code)); });
    return QCoreApplication::exec();
}
