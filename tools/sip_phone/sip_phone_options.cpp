/*
 * Turns sip-phone's command line into a SipPhoneOptions, or into one sentence that says why it was
 * refused. parseSipPhoneCommandLine walks the arguments once, tries each name as a flag and then
 * as a row of the value table, and lets that row's setter parse and store the text. Rules between
 * options are checked only after the whole walk, so the order of the arguments does not matter to
 * them. Parsers report a refusal as an empty optional and setters as an error sentence, and the
 * first refusal ends the parse.
 */
#include "tools/sip_phone/sip_phone_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <utility>

namespace ortane::tools {

// The extern declaration in the header gives this const external linkage; without it a
// namespace-scope const would be private to this source. The text repeats by hand the defaults
// that SipPhoneOptions holds (stay 0, timeout 60, log level warning) and the option names of the
// tables below, so a change to either has to be made here too.
const std::string_view kSipPhoneUsage =
    "usage: sip-phone --ws wss://HOST:PORT --user U (--password P | --password-file FILE)\n"
    "                 [--realm R] [--ca FILE] [--display-name NAME]\n"
    "                 [--call TARGET [--call-after S] | --answer | --bridge]\n"
    "                 [--dtmf DIGITS] [--hold-after S --resume-after S] [--transfer TARGET]\n"
    "                 [--attended-transfer TARGET] [--watch EXTENSION] [--hangup-after S]\n"
    "                 [--unregister-after S] [--sound-devices]\n"
    "                 [--stay S] [--timeout S] [--log-level debug|info|warning|error]\n"
    "\n"
    "A headless phone: registers, runs the scenario the options describe and prints one JSON\n"
    "object per line for each event. Times are seconds (decimals allowed); every \"after\" time\n"
    "counts from the moment the call is confirmed. Without a call the run keeps its registration\n"
    "for --stay seconds (default 0), then removes it. --timeout (default 60) limits the whole\n"
    "run. The realm (default: the host of --ws) is also the domain of the address of record.\n"
    "--ca adds an authority to the trusted ones; certificates are always checked. The stack's\n"
    "log goes to standard error (default level: warning), with the password masked. A call sends\n"
    "a test tone and drops what it receives; with --sound-devices it takes the sound server's\n"
    "default microphone and plays to its default speaker instead. The run ends with its last\n"
    "call.\n"
    "--display-name puts NAME, exactly as given, in the From of the phone's requests.\n"
    "--transfer hands the peer to TARGET by REFER a second after the call is up and hangs up\n"
    "once the peer reports that TARGET answered. --attended-transfer first holds the call and\n"
    "calls TARGET; a second after TARGET answers, the peer is asked to replace that call. A\n"
    "transfer the peer asks for is followed; a call that replaces one of ours is answered.\n"
    "Events carry the call's role: call, consultation, transferred or replacing.\n"
    "--bridge stands in for a conference bridge: it answers every call, several at once, and\n"
    "names them leg-1, leg-2 and so on; each leg sends its own tone and reports its own media\n"
    "and digits. The first leg is the host's: when it ends, the bridge hangs up the others.\n"
    "--unregister-after removes the registration S seconds after the call is up and keeps the\n"
    "call, so that the address no longer reaches the phone.\n"
    "--watch subscribes to the extension's dialog events and prints a presence event, with the\n"
    "state of its first dialog (or none), for each notification that carries dialog state.\n"
    "Exit status: 0 scenario completed, 1 scenario failed, 2 bad arguments, 3 timed out.\n"
    "SIGINT and SIGTERM end the run: the registration is removed first, and the status is 1.\n"
    "\n"
    "Testing aids: --register-expires N asks the registrar for an N-second registration;\n"
    "--loopback-media gathers media candidates on 127.0.0.1 only and uses no STUN server (only\n"
    "a peer that also gathers on loopback reaches it: one on the machine's addresses sends from\n"
    "sockets tied to their interface, which cannot reach 127.0.0.1);\n"
    "--media-address ADDR does the same on the IPv4 address ADDR;\n"
    "--call-after places the call S seconds after registering instead of at once.\n";

namespace {

using Milliseconds = std::chrono::milliseconds;

// The longest time any option accepts: a day.
constexpr long long kLongestMilliseconds = 86'400'000;

// True for empty text as well, so a caller that needs at least one digit checks for that itself.
// The cast to unsigned char is needed because std::isdigit is undefined for negative values, which
// a plain char above 127 can have.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "2", "0.5" or "1.25": plain decimal seconds, rounded to milliseconds. Read by hand, since the
// C library's conversions follow the locale's decimal separator.
std::optional<Milliseconds> parseSeconds(std::string_view text) {
    // Without a point, find gives npos and substr(0, npos) takes the whole text, so "2" is read as
    // whole "2" with no fraction.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Digits are required on both sides of a point: ".5" and "2." are refused, and so is a sign,
    // which is not a digit. Six whole digits are the limit, so the largest value to reach the
    // arithmetic is 999999 seconds, far within a long long; the exact limit of a day is applied at
    // the end.
    if (whole.empty() || whole.size() > 6 || !allDigits(whole) || !allDigits(fraction) ||
        (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    long long milliseconds = 0;
    for (char c : whole) {
        milliseconds = milliseconds * 10 + (c - '0');
    }
    milliseconds *= 1000;
    // The scale gives each of the first three decimals its weight: 100, 10, then 1. "1.25" becomes
    // 1000 + 200 + 50 = 1250, and missing decimals count as zero.
    long long scale = 100;
    for (std::size_t i = 0; i < fraction.size() && i < 3; ++i, scale /= 10) {
        milliseconds += (fraction[i] - '0') * scale;
    }
    // The fourth decimal alone decides the rounding: "1.2345" gives 1235 and "1.2344" gives 1234.
    // A tiny value can round to nothing, as "0.0004" does, and then counts as zero for an option
    // that refuses zero.
    if (fraction.size() > 3 && fraction[3] >= '5') {
        ++milliseconds;
    }
    // Compared after rounding, so "86400.0004" is still accepted as exactly a day while
    // "86400.0005" is one millisecond too long.
    if (milliseconds > kLongestMilliseconds) {
        return std::nullopt;
    }
    return Milliseconds(milliseconds);
}

// Lower-case letters are accepted and stored in upper case, so "12a#" becomes "12A#" and later
// code meets only one form. One character outside the set refuses the whole text, spaces and
// separators included.
std::optional<std::string> parseDtmfDigits(std::string_view text) {
    std::string digits;
    for (char c : text) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!std::isdigit(static_cast<unsigned char>(c)) && upper != '*' && upper != '#' &&
            (upper < 'A' || upper > 'D')) {
            return std::nullopt;
        }
        digits += upper;
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    return digits;
}

// Five characters at most keep the sum at 99999 or below, which fits an int, before the range of 1
// to 86400 is checked. Leading zeros count towards the length: "00060" is 60, but "000060" is
// refused.
std::optional<int> parseWholeSeconds(std::string_view text) {
    if (text.empty() || text.size() > 5 || !allDigits(text)) {
        return std::nullopt;
    }
    int seconds = 0;
    for (char c : text) {
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds == 0 || seconds > kLongestMilliseconds / 1000) {
        return std::nullopt;
    }
    return seconds;
}

// The copy is needed because inet_pton reads up to a terminating null, which a string_view does
// not promise. The binary address serves only as the check; the text itself is returned. inet_pton
// wants all four decimal parts, so "10.1" is refused.
std::optional<std::string> parseIpv4Address(std::string_view text) {
    const std::string address(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return address;
}

// Compares the text with each level's own name after cutting the six characters of "Level.", so
// the accepted words follow toString. The match is exact: "debug" is found, "Debug" is not.
std::optional<LogLevel> parseLogLevel(std::string_view text) {
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error}) {
        // toString gives "Level.debug" and so on.
        if (toString(level).substr(std::string_view("Level.").size()) == text) {
            return level;
        }
    }
    return std::nullopt;
}

// Stores an option's value; returns the error sentence when the value is not acceptable.
using ValueSetter = std::function<std::optional<std::string>(
    SipPhoneOptions&, std::string_view name, std::string_view value)>;

// For std::string and std::optional<std::string> fields alike.
template <typename Field>
ValueSetter text(Field SipPhoneOptions::*field) {
    // Only the member pointer is captured; the options object comes in with each call, which lets
    // one setter serve every parse. Assigning to an optional field also marks it as given, and
    // checkCombination relies on that.
    return [field](SipPhoneOptions& options, std::string_view name,
                   std::string_view value) -> std::optional<std::string> {
        // Reached by "--user=" or by an empty argument after the name. Refusing it here means that
        // a text option which is set is never empty.
        if (value.empty()) {
            return std::string(name) + " needs a value that is not empty.";
        }
        options.*field = std::string(value);
        return std::nullopt;
    };
}

// Says in the option table whether a time of zero is acceptable. "--timeout" is the row that
// refuses it; the other times take the default and may be zero.
enum class Zero { allowed, refused };

// For Milliseconds and std::optional<Milliseconds> fields alike.
template <typename Field>
ValueSetter seconds(Field SipPhoneOptions::*field, Zero zero = Zero::allowed) {
    return [field, zero](SipPhoneOptions& options, std::string_view name,
                         std::string_view value) -> std::optional<std::string> {
        const auto parsed = parseSeconds(value);
        // The zero test looks at the parsed value and not at the text, so "0", "0.0" and "0.0004"
        // are all refused for --timeout. The sentence then reads: --timeout takes seconds such as
        // 2 or 0.5 (above zero), not "0".
        if (!parsed || (zero == Zero::refused && parsed->count() == 0)) {
            return std::string(name) + " takes seconds such as 2 or 0.5" +
                   (zero == Zero::refused ? " (above zero)" : "") + ", not \"" +
                   std::string(value) + "\".";
        }
        options.*field = *parsed;
        return std::nullopt;
    };
}

// For a field whose value `parse` reads from the text, or refuses with none; the error sentence
// is the option's name followed by `refusal`.
template <typename Field, typename Parse>
ValueSetter parsed(Field SipPhoneOptions::*field, Parse parse, std::string_view refusal) {
    // The setter keeps `refusal` as a view, so the text behind it must live as long as the option
    // table. The string literals passed below do. Each refusal begins with a space because it is
    // joined directly to the option's name.
    return [field, parse, refusal](SipPhoneOptions& options, std::string_view name,
                                   std::string_view value) -> std::optional<std::string> {
        auto result = parse(value);
        if (!result) {
            return std::string(name) + std::string(refusal);
        }
        options.*field = *result;
        return std::nullopt;
    };
}

// One row of the option table: the name with its dashes, and the setter that checks a value and
// stores it.
struct ValueOption {
    std::string_view name;
    ValueSetter set;
};

// The table is built on the first call and then kept until the program ends, so pointers to its
// rows stay valid. An option that takes a value needs a row here; an option without one belongs in
// findFlagOption, which is asked first.
const std::vector<ValueOption>& valueOptions() {
    static const std::vector<ValueOption> options = {
        {"--ws", text(&SipPhoneOptions::webSocketUrl)},
        {"--user", text(&SipPhoneOptions::user)},
        {"--password", text(&SipPhoneOptions::password)},
        {"--password-file", text(&SipPhoneOptions::passwordFile)},
        {"--realm", text(&SipPhoneOptions::realm)},
        {"--ca", text(&SipPhoneOptions::caFile)},
        {"--display-name", text(&SipPhoneOptions::displayName)},
        {"--call", text(&SipPhoneOptions::callTarget)},
        {"--call-after", seconds(&SipPhoneOptions::callAfter)},
        {"--dtmf", parsed(&SipPhoneOptions::dtmfDigits, parseDtmfDigits,
                          " takes the digits 0-9, *, # and A-D.")},
        {"--hold-after", seconds(&SipPhoneOptions::holdAfter)},
        {"--resume-after", seconds(&SipPhoneOptions::resumeAfter)},
        {"--transfer", text(&SipPhoneOptions::transferTarget)},
        {"--attended-transfer", text(&SipPhoneOptions::attendedTransferTarget)},
        {"--watch", text(&SipPhoneOptions::watchExtension)},
        {"--hangup-after", seconds(&SipPhoneOptions::hangupAfter)},
        {"--unregister-after", seconds(&SipPhoneOptions::unregisterAfter)},
        {"--stay", seconds(&SipPhoneOptions::stay)},
        {"--timeout", seconds(&SipPhoneOptions::timeout, Zero::refused)},
        {"--log-level", parsed(&SipPhoneOptions::logLevel, parseLogLevel,
                               " takes debug, info, warning or error.")},
        {"--register-expires", parsed(&SipPhoneOptions::registerExpires, parseWholeSeconds,
                                      " takes whole seconds from 1 to 86400.")},
        {"--media-address", parsed(&SipPhoneOptions::mediaAddress, parseIpv4Address,
                                   " takes an IPv4 address such as 10.0.0.2.")},
    };
    return options;
}

// Names must match in full, so an abbreviation such as "--pass" is unknown and gives null.
const ValueOption* findValueOption(std::string_view name) {
    for (const ValueOption& option : valueOptions()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Returns the address of the matching field inside `options`, for the caller to set once it has
// checked that no value was attached. Null means only that the name is not a flag; it may still be
// an option with a value.
bool* findFlagOption(SipPhoneOptions& options, std::string_view name) {
    if (name == "--answer") {
        return &options.answer;
    }
    if (name == "--bridge") {
        return &options.bridge;
    }
    if (name == "--loopback-media") {
        return &options.loopbackMedia;
    }
    if (name == "--sound-devices") {
        return &options.soundDevices;
    }
    return nullptr;
}

bool isWebSocketUrl(std::string_view url) {
    for (std::string_view scheme : {"wss://", "ws://"}) {
        if (url.starts_with(scheme)) {
            const std::string_view rest = url.substr(scheme.size());
            return !rest.empty() && rest.front() != '/' && rest.front() != ':';
        }
    }
    return false;
}

// The rules between options, checked once every option is read.
std::optional<std::string> checkCombination(const SipPhoneOptions& options) {
    if (options.webSocketUrl.empty()) {
        return "--ws is required.";
    }
    if (!isWebSocketUrl(options.webSocketUrl)) {
        return "--ws takes a WebSocket URL such as wss://HOST:PORT.";
    }
    if (options.user.empty()) {
        return "--user is required.";
    }
    // Equal answers mean that both were given or neither was, and both cases are refused with the
    // same sentence.
    if (options.password.has_value() == options.passwordFile.has_value()) {
        return "Give exactly one of --password and --password-file.";
    }
    if (options.callTarget && options.answer) {
        return "--call and --answer cannot be combined.";
    }
    // Runs before the call rules because hasCall() is true for a bridge, which would let these
    // options through. --dtmf and --hangup-after are left out of the list and so may go with
    // --bridge. --resume-after needs no entry: without --hold-after, which is refused here, it
    // fails the pairing rule further down.
    if (options.bridge) {
        for (const auto& [given, name] :
             {std::pair{options.callTarget.has_value(), "--call"},
              std::pair{options.answer, "--answer"},
              std::pair{options.holdAfter.has_value(), "--hold-after"},
              std::pair{options.transferTarget.has_value(), "--transfer"},
              std::pair{options.attendedTransferTarget.has_value(), "--attended-transfer"},
              std::pair{options.unregisterAfter.has_value(), "--unregister-after"}}) {
            if (given) {
                return std::string(
                           "--bridge answers every call on its own; it cannot be "
                           "combined with ") +
                       name + ".";
            }
        }
    }
    if (options.callAfter && !options.callTarget) {
        return "--call-after needs --call.";
    }
    // Names the first option, in list order, that has no meaning without a call. --resume-after on
    // its own therefore gets this sentence and not the one about its pair.
    if (!options.hasCall()) {
        for (const auto& [given, name] :
             {std::pair{options.dtmfDigits.has_value(), "--dtmf"},
              std::pair{options.holdAfter.has_value(), "--hold-after"},
              std::pair{options.resumeAfter.has_value(), "--resume-after"},
              std::pair{options.transferTarget.has_value(), "--transfer"},
              std::pair{options.attendedTransferTarget.has_value(), "--attended-transfer"},
              std::pair{options.hangupAfter.has_value(), "--hangup-after"},
              std::pair{options.unregisterAfter.has_value(), "--unregister-after"}}) {
            if (given) {
                return std::string(name) + " needs a call: add --call or --answer.";
            }
        }
    }
    // Stay is a plain duration with a default of zero, so an explicit "--stay 0" looks the same as
    // no --stay and is accepted beside a call.
    if (options.hasCall() && options.stay.count() > 0) {
        return "--stay is for runs without a call; a call ends the run when it ends.";
    }
    if (options.holdAfter.has_value() != options.resumeAfter.has_value()) {
        return "--hold-after and --resume-after go together.";
    }
    // Reading resumeAfter here depends on the check just above, which has made sure that both
    // times are set or neither is. Equal times are refused, also when they only become equal by
    // rounding: 1.0001 and 1.0004 are both 1000 milliseconds.
    if (options.holdAfter && *options.resumeAfter <= *options.holdAfter) {
        return "--resume-after must come later than --hold-after.";
    }
    if (options.loopbackMedia && options.mediaAddress) {
        return "--loopback-media and --media-address cannot be combined.";
    }
    if (options.transferTarget && options.attendedTransferTarget) {
        return "--transfer and --attended-transfer cannot be combined.";
    }
    return std::nullopt;
}

// Starts from a new result, so the options read before the error are dropped and the caller gets
// the sentence alone.
SipPhoneCommandLine usageError(std::string error) {
    SipPhoneCommandLine result;
    result.outcome = SipPhoneCommandLine::Outcome::usageError;
    result.error = std::move(error);
    return result;
}

}  // namespace

SipPhoneCommandLine parseSipPhoneCommandLine(const std::vector<std::string_view>& arguments) {
    SipPhoneCommandLine result;
    // Holds views into the caller's arguments, which outlive this call.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Takes effect when the walk reaches it, so an error earlier on the line wins: "--bogus
        // --help" is a usage error, "--help --bogus" is help. After an option that wants a value,
        // "-h" is taken as that value, since it does not start with two dashes.
        if (argument == "--help" || argument == "-h") {
            result.outcome = SipPhoneCommandLine::Outcome::help;
            return result;
        }
        // The split is at the first "=", so a value may contain more of them: "--password=a=b"
        // gives the value "a=b".
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (!name.starts_with("--")) {
            return usageError("Unexpected argument \"" + std::string(argument) + "\".");
        }
        // Recorded by name without the value, so "--user alice" followed by "--user=bob" counts as
        // a repeat. Flags are covered too.
        if (!seen.insert(name).second) {
            return usageError(std::string(name) + " is given twice.");
        }
        if (bool* flag = findFlagOption(result.options, name)) {
            if (equals != std::string_view::npos) {
                return usageError(std::string(name) + " takes no value.");
            }
            *flag = true;
            continue;
        }
        const ValueOption* option = findValueOption(name);
        if (option == nullptr) {
            return usageError("Unknown option " + std::string(name) + ".");
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            // May be empty, as in "--realm="; refusing that is left to the option's setter.
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
            // Stepping `i` forward consumes the value, or the next round would read it as an
            // argument of its own. A single dash does not stop it: "--stay -1" passes "-1" on, and
            // parseSeconds refuses it.
            value = arguments[++i];
        } else {
            return usageError(std::string(name) + " needs a value.");
        }
        if (auto error = option->set(result.options, name, value)) {
            return usageError(std::move(*error));
        }
    }
    if (auto error = checkCombination(result.options)) {
        return usageError(std::move(*error));
    }
    // The outcome starts as usageError and becomes `run` only here, once every argument and every
    // combination has passed.
    result.outcome = SipPhoneCommandLine::Outcome::run;
    return result;
}

}  // namespace ortane::tools
