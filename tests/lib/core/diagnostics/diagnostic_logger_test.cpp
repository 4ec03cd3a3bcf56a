#include "lib/core/diagnostics/diagnostic_logger.h"

#include <gtest/gtest.h>

#include <ostream>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using ortane::LogLevel;

const char* const kUnderrun =
    "webrtc: (render_delay_buffer.cc:411): Render buffer underrun detected at block 17 ";
const QString kStunPing = QStringLiteral(
    "webrtc: (connection.cc:1043): Conn[3f2a:0:Net[eth0:10.0.0.0/24:Ethernet]]: Failed to send "
    "STUN ping  err=-1 id=aGVsbG8=");

class DiagnosticLoggerTest : public ::testing::Test {
protected:
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};

    void capture(std::optional<LogSeverity> level) {
        if (level) {
            log.setCapture({.enabled = true, .level = *level});
        }
    }

    // Entries other than the log's own capture lines.
    QList<AppLogEntry> written() {
        QList<AppLogEntry> result;
        for (const auto& entry : log.entries()) {
            if (entry.source() != LogSource::app) {
                result << entry;
            }
        }
        return result;
    }
};

struct SeverityCase {
    const char* name;
    LogSource source;
    std::optional<LogSeverity> capture;  // none: capture off
    LogLevel level;
    const char* message;
    std::optional<LogSeverity> stored;  // none: dropped
};

class DiagnosticLoggerSeverityTest : public DiagnosticLoggerTest,
                                     public ::testing::WithParamInterface<SeverityCase> {};

TEST_P(DiagnosticLoggerSeverityTest, StoresAtTheSeverityTheLineEarns) {
    const auto& param = GetParam();
    capture(param.capture);
    diagnosticLogger(log, param.source)->log(param.level, param.message);

    const auto entries = written();
    if (!param.stored) {
        EXPECT_TRUE(entries.isEmpty());
        return;
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level(), *param.stored);
    EXPECT_EQ(entries[0].source(), param.source);
    EXPECT_EQ(entries[0].message(), QString::fromUtf8(param.message));
}

constexpr auto kOff = std::nullopt;
const char* const kPlain = "webrtc: (peer_connection.cc:88): Set remote description";

INSTANTIATE_TEST_SUITE_P(
    Lines, DiagnosticLoggerSeverityTest,
    ::testing::Values(
        SeverityCase{"SipDebugWithCaptureOff", LogSource::sip, kOff, LogLevel::debug, "send()",
                     std::nullopt},
        SeverityCase{"SipDebugAtDebug", LogSource::sip, LogSeverity::debug, LogLevel::debug,
                     "send()", LogSeverity::debug},
        SeverityCase{"SipTraceAtDebug", LogSource::sip, LogSeverity::debug, LogLevel::trace,
                     "frame", std::nullopt},
        SeverityCase{"SipInfoAtWarning", LogSource::sip, LogSeverity::warning, LogLevel::info,
                     "registered", std::nullopt},
        SeverityCase{"SipWarningWithCaptureOff", LogSource::sip, kOff, LogLevel::warning,
                     "retrying", LogSeverity::warning},
        SeverityCase{"SipErrorWithCaptureOff", LogSource::sip, kOff, LogLevel::error,
                     "transport error", LogSeverity::error},
        SeverityCase{"SipFailureWordKeepsItsLevel", LogSource::sip, LogSeverity::debug,
                     LogLevel::info, "Failed to send", LogSeverity::info},
        SeverityCase{"EngineFailureWordIsAnError", LogSource::webrtc, kOff, LogLevel::info,
                     "webrtc: (port.cc:12): Failed to bind", LogSeverity::error},
        SeverityCase{"EngineLineWithCaptureOffIsAWarning", LogSource::webrtc, kOff, LogLevel::info,
                     kPlain, LogSeverity::warning},
        SeverityCase{"EngineDebugWithCaptureOffIsAWarning", LogSource::webrtc, kOff,
                     LogLevel::debug, kPlain, LogSeverity::warning},
        SeverityCase{"EngineUnderrunIsAWarning", LogSource::webrtc, LogSeverity::info,
                     LogLevel::info, kUnderrun, LogSeverity::warning},
        SeverityCase{"EngineWarnWordIsAWarning", LogSource::webrtc, LogSeverity::info,
                     LogLevel::info, "webrtc: (x.cc:1): warn: late packet", LogSeverity::warning},
        SeverityCase{"EngineOrdinaryLineStaysInfo", LogSource::webrtc, LogSeverity::info,
                     LogLevel::info, kPlain, LogSeverity::info},
        SeverityCase{"EngineWordPartIsNoFailure", LogSource::webrtc, LogSeverity::info,
                     LogLevel::info, "webrtc: (x.cc:1): 3 errors, unfailed", LogSeverity::info},
        SeverityCase{"EngineInfoBelowVerbosity", LogSource::webrtc, LogSeverity::warning,
                     LogLevel::info, kPlain, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagnosticLoggerTest, CarriesErrorAndStackTraceAndRedacts) {
    redactor.registerSecrets({QStringLiteral("hunter2secret")});
    capture(LogSeverity::debug);
    auto logger = diagnosticLogger(log, LogSource::sip);
    logger->e("register failed for hunter2secret", std::string("timeout"),
              std::string("transport.cc:10"));

    const auto entries = written();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].message().endsWith(": timeout"));
    EXPECT_FALSE(entries[0].message().contains("hunter2secret"));
    EXPECT_EQ(entries[0].stack(), QStringLiteral("transport.cc:10"));
}

TEST_F(DiagnosticLoggerTest, NativeAudioMarkerGoesToAudioOnlyWhileCapturing) {
    const char* marker = "webrtc: NMBR_AUDIO_NATIVE route=speaker";
    auto logger = diagnosticLogger(log, LogSource::webrtc);
    logger->i(marker);
    EXPECT_TRUE(written().isEmpty());

    capture(LogSeverity::info);
    logger->i(marker);
    const auto entries = written();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].source(), LogSource::audio);
    EXPECT_EQ(entries[0].level(), LogSeverity::info);
    EXPECT_EQ(entries[0].operation(), QStringLiteral("audioProbe.native"));

    // A SIP line that happens to look like a marker is an ordinary line.
    diagnosticLogger(log, LogSource::sip)->i(marker);
    EXPECT_EQ(written().last().source(), LogSource::sip);
}

TEST_F(DiagnosticLoggerTest, RepeatedProbeFailuresAreFoldedNotWritten) {
    auto logger = diagnosticLogger(log, LogSource::webrtc);
    logger->i(kStunPing.toStdString());
    logger->i(kStunPing.toStdString());

    const auto entries = written();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].operation(), QStringLiteral("network.probe"));
    EXPECT_EQ(log.coalescedEntries(), 1);

    // With an error attached the same text is an ordinary line.
    logger->e(kStunPing.toStdString(), std::string("socket closed"));
    EXPECT_EQ(written().size(), 2);
    EXPECT_EQ(written().last().operation(), std::nullopt);
}

TEST(NetworkProbeKeyTest, BuildsTheKeyOfTheFirstMatchingPattern) {
    const struct {
        QString message;
        std::optional<QString> key;
    } cases[] = {
        {kStunPing, QStringLiteral("stun:3f2a:-1")},
        {QStringLiteral("webrtc: (stun_port.cc:596): Port[7c1d:audio:1:0:local:Net[wlan0]]: UDP "
                        "send of 120 bytes to host 203.0.113.9:3478 failed with error 10051"),
         QStringLiteral("udp10051:7c1d:203.0.113.9:3478")},
        {QStringLiteral("webrtc: (p2p_transport_channel.cc:2012): Port[aa01:0:1]: SetOption(5, "
                        "0) failed: 0 "),
         QStringLiteral("option:aa01")},
        {QStringLiteral("webrtc: (stun_port.cc:596): Port[7c1d:x]: UDP send of 120 bytes to "
                        "host 203.0.113.9:3478 failed with error 10065"),
         std::nullopt},
        {QStringLiteral("prefix webrtc: (connection.cc:1): Conn[a:b]: Failed to send STUN ping "
                        "err=1 id=x"),
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(networkProbeKey(testCase.message), testCase.key)
            << testCase.message.toStdString();
    }
}

}  // namespace
}  // namespace nembra
