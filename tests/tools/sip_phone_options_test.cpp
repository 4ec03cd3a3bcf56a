/*
 * Checks how a sip-phone command line becomes either options for a run, a request for help, or a
 * usage error with one sentence. Each test writes the command line as one string, which is split
 * into words and handed to parseSipPhoneCommandLine; the test then looks at the outcome before the
 * options or the error. Accepted lines pin converted values and defaults, and refused lines pin
 * the exact sentence, so rewording a message means changing the table here too.
 */
#include "tools/sip_phone/sip_phone_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ortane::tools {
namespace {

using std::chrono::milliseconds;
using Outcome = SipPhoneCommandLine::Outcome;

// Splits on blanks; no argument of these tests holds one.
std::vector<std::string_view> words(std::string_view line) {
    // The words are views into line and own nothing, so they are good only while the caller's text
    // lives.
    std::vector<std::string_view> result;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        // A blank at position 0 means a leading or doubled blank, which gives no word. For "a  b"
        // the first pass takes "a" and leaves " b", the second only drops the blank, and the third
        // takes "b".
        if (blank != 0) {
            result.push_back(line.substr(0, blank));
        }
        // The last word has no blank after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (blank == std::string_view::npos) {
            break;
        }
        line.remove_prefix(blank + 1);
    }
    return result;
}

// Many callers pass a temporary string that dies once the call's full expression ends, and read
// the result afterwards, so the result must hold its own copies of the text.
SipPhoneCommandLine parse(std::string_view line) {
    return parseSipPhoneCommandLine(words(line));
}

// The smallest account that is accepted: an address, a user and one source for the password. The
// blank at the end lets a test append further options directly.
constexpr std::string_view kAccount = "--ws wss://127.0.0.1:5065 --user alice --password pw ";

TEST(SipPhoneOptionsTest, ReadsTheWholeCommandLine) {
    const SipPhoneCommandLine result = parse(
        "--ws wss://pbx.example.test:5065 --user alice --password=s3cret --realm acme.example "
        "--ca /tmp/ca.pem --display-name=<b>Bob</b> --call bob --call-after 1.5 --dtmf 12a#* "
        "--hold-after 2 "
        "--resume-after=3.5 "
        "--attended-transfer carol --watch 2001 --hangup-after 10.25 --timeout 30 "
        "--loopback-media --sound-devices");
    // ASSERT stops the test here on a refused line, so the options of a failed parse are not
    // compared, and the message shows the parser's reason.
    ASSERT_EQ(result.outcome, Outcome::run) << result.error;
    const SipPhoneOptions& o = result.options;
    EXPECT_EQ(o.webSocketUrl, "wss://pbx.example.test:5065");
    EXPECT_EQ(o.user, "alice");
    EXPECT_EQ(o.password, "s3cret");
    EXPECT_EQ(o.passwordFile, std::nullopt);
    EXPECT_EQ(o.realm, "acme.example");
    EXPECT_EQ(o.caFile, "/tmp/ca.pem");
    EXPECT_EQ(o.displayName, "<b>Bob</b>");
    EXPECT_EQ(o.callTarget, "bob");
    // Seconds with a fraction become whole milliseconds: 1.5 gives 1500, and 10.25 for the hang-up
    // gives 10250.
    EXPECT_EQ(o.callAfter, milliseconds(1500));
    EXPECT_FALSE(o.answer);
    // Letters among the digits are stored in upper case: 12a#* was given.
    EXPECT_EQ(o.dtmfDigits, "12A#*");
    EXPECT_EQ(o.holdAfter, milliseconds(2000));
    EXPECT_EQ(o.resumeAfter, milliseconds(3500));
    EXPECT_EQ(o.transferTarget, std::nullopt);
    EXPECT_EQ(o.attendedTransferTarget, "carol");
    EXPECT_EQ(o.watchExtension, "2001");
    EXPECT_EQ(o.hangupAfter, milliseconds(10250));
    EXPECT_EQ(o.timeout, milliseconds(30000));
    EXPECT_TRUE(o.loopbackMedia);
    EXPECT_EQ(o.mediaAddress, std::nullopt);
    EXPECT_TRUE(o.soundDevices);

    // A media address cannot be combined with --loopback-media, so it needs a command line of its
    // own.
    const SipPhoneCommandLine onTestHost =
        parse(std::string(kAccount) + "--answer --media-address 10.20.0.2");
    ASSERT_EQ(onTestHost.outcome, Outcome::run) << onTestHost.error;
    EXPECT_EQ(onTestHost.options.mediaAddress, "10.20.0.2");
}

TEST(SipPhoneOptionsTest, ShortestRunsAndTheirDefaults) {
    const SipPhoneCommandLine registerOnly = parse(kAccount);
    ASSERT_EQ(registerOnly.outcome, Outcome::run) << registerOnly.error;
    // An account alone is a complete run: it registers and has no call. Options that act on a call
    // are refused in this state.
    EXPECT_FALSE(registerOnly.options.hasCall());
    EXPECT_EQ(registerOnly.options.realm, std::nullopt);
    EXPECT_EQ(registerOnly.options.timeout, milliseconds(60000));

    const SipPhoneCommandLine answering =
        parse("--ws wss://h:1 --user bob --password-file /run/pw --answer --transfer carol");
    ASSERT_EQ(answering.outcome, Outcome::run) << answering.error;
    EXPECT_TRUE(answering.options.answer);
    EXPECT_TRUE(answering.options.hasCall());
    EXPECT_EQ(answering.options.passwordFile, "/run/pw");
    EXPECT_EQ(answering.options.password, std::nullopt);

    // --bridge counts as having a call, just as --answer does, which is why --hangup-after is
    // accepted here without --call or --answer.
    const SipPhoneCommandLine bridging = parse(std::string(kAccount) + "--bridge --hangup-after 9");
    ASSERT_EQ(bridging.outcome, Outcome::run) << bridging.error;
    EXPECT_TRUE(bridging.options.bridge);
    EXPECT_TRUE(bridging.options.hasCall());

    const SipPhoneCommandLine leaving =
        parse(std::string(kAccount) + "--answer --unregister-after 2");
    ASSERT_EQ(leaving.outcome, Outcome::run) << leaving.error;
    EXPECT_EQ(leaving.options.unregisterAfter, milliseconds(2000));
}

TEST(SipPhoneOptionsTest, ARunWithoutACallMayStayRegisteredAndLogMore) {
    const SipPhoneCommandLine defaults = parse(kAccount);
    EXPECT_EQ(defaults.options.stay, milliseconds(0));
    EXPECT_EQ(defaults.options.logLevel, LogLevel::warning);
    EXPECT_EQ(defaults.options.registerExpires, std::nullopt);

    // --stay is accepted because this line has no call; together with --answer it is a usage
    // error.
    const SipPhoneCommandLine result =
        parse(std::string(kAccount) + "--stay 1.5 --log-level debug --register-expires 10");
    ASSERT_EQ(result.outcome, Outcome::run) << result.error;
    EXPECT_EQ(result.options.stay, milliseconds(1500));
    EXPECT_EQ(result.options.logLevel, LogLevel::debug);
    EXPECT_EQ(result.options.registerExpires, 10);
}

TEST(SipPhoneOptionsTest, SecondsAreDecimalAndRoundedToMilliseconds) {
    // An empty value marks a text that must be refused. Rounding goes to the nearest millisecond:
    // 1.2345 s is 1234.5 ms and gives 1235, while 0.0004 s is 0.4 ms and gives 0. The upper limit
    // of 86400 is itself allowed, and a decimal point needs digits on both sides.
    const struct {
        std::string_view text;
        std::optional<milliseconds> value;
    } cases[] = {
        {"0", milliseconds(0)},      {"7", milliseconds(7000)},
        {"0.5", milliseconds(500)},  {"1.2345", milliseconds(1235)},
        {"0.0004", milliseconds(0)}, {"86400", milliseconds(86'400'000)},
        {"86400.001", std::nullopt}, {"-1", std::nullopt},
        {"1e3", std::nullopt},       {"1.", std::nullopt},
        {".5", std::nullopt},        {"1,5", std::nullopt},
        {"9999999", std::nullopt},   {"2s", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // --call bob is there because --hangup-after needs a call. The equals form hands over "-1"
        // as a value although it starts with a dash.
        const SipPhoneCommandLine result =
            parse(std::string(kAccount) + "--call bob --hangup-after=" + std::string(c.text));
        if (c.value) {
            ASSERT_EQ(result.outcome, Outcome::run) << result.error;
            EXPECT_EQ(result.options.hangupAfter, c.value);
        } else {
            EXPECT_EQ(result.outcome, Outcome::usageError);
            // Only the option's name is looked for, since the rest of the sentence may differ
            // between the bad values.
            EXPECT_NE(result.error.find("--hangup-after"), std::string::npos) << result.error;
        }
    }
}

TEST(SipPhoneOptionsTest, RefusesWhatCannotRunWithASentenceNamingTheProblem) {
    // Each line breaks one rule, so the expected sentence does not depend on which check comes
    // first. Some limits are easy to miss: --call-after wants --call and is not satisfied by
    // --answer, equal hold and resume times are refused, and an option followed by another option
    // lacks a value, while one ending in an equals sign has an empty value. As kAccount already
    // names a user, adding --user bob makes it the second.
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"--user alice --password pw", "--ws is required."},
        {"--ws https://h --user alice --password pw",
         "--ws takes a WebSocket URL such as wss://HOST:PORT."},
        {"--ws wss:// --user alice --password pw",
         "--ws takes a WebSocket URL such as wss://HOST:PORT."},
        {"--ws wss://h --password pw", "--user is required."},
        {"--ws wss://h --user alice", "Give exactly one of --password and --password-file."},
        {"--ws wss://h --user alice --password pw --password-file f",
         "Give exactly one of --password and --password-file."},
        {"--ws wss://h --user --password pw", "--user needs a value."},
        {"--ws wss://h --user= --password pw", "--user needs a value that is not empty."},
        {std::string(kAccount) + "--call", "--call needs a value."},
        {std::string(kAccount) + "--call bob --answer", "--call and --answer cannot be combined."},
        {std::string(kAccount) + "--answer --call-after 1", "--call-after needs --call."},
        {std::string(kAccount) + "--dtmf 12", "--dtmf needs a call: add --call or --answer."},
        {std::string(kAccount) + "--transfer carol",
         "--transfer needs a call: add --call or --answer."},
        {std::string(kAccount) + "--hangup-after 3",
         "--hangup-after needs a call: add --call or --answer."},
        {std::string(kAccount) + "--answer --dtmf 12x",
         "--dtmf takes the digits 0-9, *, # and A-D."},
        {std::string(kAccount) + "--answer --hold-after 2",
         "--hold-after and --resume-after go together."},
        {std::string(kAccount) + "--answer --hold-after 2 --resume-after 2",
         "--resume-after must come later than --hold-after."},
        {std::string(kAccount) + "--answer --transfer c --attended-transfer d",
         "--transfer and --attended-transfer cannot be combined."},
        {std::string(kAccount) + "--unregister-after 1",
         "--unregister-after needs a call: add --call or --answer."},
        {std::string(kAccount) + "--bridge --answer",
         "--bridge answers every call on its own; it cannot be combined with --answer."},
        {std::string(kAccount) + "--bridge --call bob",
         "--bridge answers every call on its own; it cannot be combined with --call."},
        {std::string(kAccount) + "--bridge --transfer carol",
         "--bridge answers every call on its own; it cannot be combined with --transfer."},
        {std::string(kAccount) + "--answer --stay 5",
         "--stay is for runs without a call; a call ends the run when it ends."},
        {std::string(kAccount) + "--log-level loud",
         "--log-level takes debug, info, warning or error."},
        {std::string(kAccount) + "--register-expires 0",
         "--register-expires takes whole seconds from 1 to 86400."},
        {std::string(kAccount) + "--register-expires 1.5",
         "--register-expires takes whole seconds from 1 to 86400."},
        {std::string(kAccount) + "--register-expires 86401",
         "--register-expires takes whole seconds from 1 to 86400."},
        {std::string(kAccount) + "--timeout 0",
         "--timeout takes seconds such as 2 or 0.5 (above zero), not \"0\"."},
        {std::string(kAccount) + "--user bob", "--user is given twice."},
        {std::string(kAccount) + "--answer --answer", "--answer is given twice."},
        {std::string(kAccount) + "--answer=yes", "--answer takes no value."},
        {std::string(kAccount) + "--loopback-media=1", "--loopback-media takes no value."},
        {std::string(kAccount) + "--media-address 10.0.0.300",
         "--media-address takes an IPv4 address such as 10.0.0.2."},
        {std::string(kAccount) + "--media-address host.example",
         "--media-address takes an IPv4 address such as 10.0.0.2."},
        {std::string(kAccount) + "--loopback-media --media-address 10.0.0.2",
         "--loopback-media and --media-address cannot be combined."},
        {std::string(kAccount) + "--speaker on", "Unknown option --speaker."},
        {std::string(kAccount) + "bob", "Unexpected argument \"bob\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SipPhoneCommandLine result = parse(c.line);
        EXPECT_EQ(result.outcome, Outcome::usageError);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(SipPhoneOptionsTest, AValueThatLooksLikeAnOptionNeedsTheEqualsForm) {
    // A separate word that starts with two dashes is taken as the next option, so the password
    // counts as missing. Joined by an equals sign, the same text is kept as it is.
    EXPECT_EQ(parse("--ws wss://h --user alice --password --x").error, "--password needs a value.");
    const SipPhoneCommandLine result = parse("--ws wss://h --user alice --password=--x");
    ASSERT_EQ(result.outcome, Outcome::run) << result.error;
    EXPECT_EQ(result.options.password, "--x");
}

TEST(SipPhoneOptionsTest, HelpWinsOverEverythingElse) {
    // The last line also has a bad URL before --help and an unknown option after it; neither may
    // turn the outcome into a usage error.
    for (std::string_view line : {"--help", "-h", "--ws nonsense --help --bogus"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse(line).outcome, Outcome::help);
    }
}

}  // namespace
}  // namespace ortane::tools
