#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/logger.h"

namespace ortane::tools {

// What one run of sip-phone is asked to do. Every "after" time counts from the moment the call
// is confirmed.
struct SipPhoneOptions {
    std::string webSocketUrl;  // wss://HOST:PORT
    std::string user;
    // Exactly one of the two is set: the password itself, or a file whose first line is the
    // password (which keeps it out of the process list).
    std::optional<std::string> password;
    std::optional<std::string> passwordFile;
    std::optional<std::string> realm;   // default: the WebSocket URL's host
    std::optional<std::string> caFile;  // an authority trusted beside the system's
    // The name the phone's requests carry in From, sent as given.
    std::optional<std::string> displayName;

    std::optional<std::string> callTarget;
    // The call is placed this long after the first registration instead of at once.
    std::optional<std::chrono::milliseconds> callAfter;
    bool answer = false;
    // A conference bridge stand-in: every call is answered, several at once; the first one is
    // the host's, and its end ends the others.
    bool bridge = false;
    std::optional<std::string> dtmfDigits;  // 0-9, *, #, A-D (upper case)
    std::optional<std::chrono::milliseconds> holdAfter;
    std::optional<std::chrono::milliseconds> resumeAfter;
    std::optional<std::string> transferTarget;
    std::optional<std::string> attendedTransferTarget;
    std::optional<std::string> watchExtension;
    std::optional<std::chrono::milliseconds> hangupAfter;
    // The registration is removed this long after the call is confirmed; the call stays up.
    std::optional<std::chrono::milliseconds> unregisterAfter;
    // A run without a call keeps its registration this long before removing it.
    std::chrono::milliseconds stay{0};
    // The whole run is given up after this long.
    std::chrono::milliseconds timeout{60'000};

    // The stack's own log lines at this level and above go to standard error.
    LogLevel logLevel = LogLevel::warning;
    // Testing aid: the registration lifetime asked for, in seconds (the stack's default when
    // unset), so that a test sees refreshes within seconds.
    std::optional<int> registerExpires;
    // Testing aid: media candidates on 127.0.0.1 only and no STUN server, for calls between
    // phones on one machine.
    bool loopbackMedia = false;
    // Testing aid: media candidates on this address only and no STUN server, for a far end in
    // a network namespace of its own.
    std::optional<std::string> mediaAddress;
    // Calls take the sound server's default microphone and play to its default speaker,
    // instead of sending a test tone and dropping what they receive.
    bool soundDevices = false;

    bool hasCall() const { return callTarget.has_value() || answer || bridge; }
};

struct SipPhoneCommandLine {
    enum class Outcome { run, help, usageError };
    Outcome outcome = Outcome::usageError;
    SipPhoneOptions options;  // for `run`
    std::string error;        // for `usageError`: one sentence naming the argument
};

// Reads the arguments after the program name. Each option takes its value as the next argument
// or after "=" ("--user alice", "--user=alice"); a value that starts with "--" needs the "="
// form, so that a forgotten value is not mistaken for the next option. An option given twice
// is an error.
SipPhoneCommandLine parseSipPhoneCommandLine(const std::vector<std::string_view>& arguments);

extern const std::string_view kSipPhoneUsage;

}  // namespace ortane::tools
