/*
 * Checks how WebRtcDiagnostics ties an engine's native log to the application log. The engine is
 * given a logger and a severity at install, a new severity after each capture change, and a stop
 * when an installed object is destroyed. The fake engine records those calls and can send a line
 * back through the routed logger, so both directions are tested without a real engine.
 */
#include "lib/core/diagnostics/webrtc_diagnostics.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

// Records what the engine was told; hands lines to the routed logger on request.
class FakeNativeMediaLog final : public NativeMediaLog {
public:
    void route(ortane::Logger& logger, NativeLogSeverity severity) override {
        routed = &logger;
        severities.push_back(severity);
    }
    void stop() override {
        routed = nullptr;
        ++stops;
    }

    // Needs a routed logger: the pointer is null before route() and again after stop(), so a test
    // asserts on `routed` first.
    void emitLine(const std::string& line) const { routed->i("webrtc: " + line); }

    ortane::Logger* routed = nullptr;
    std::vector<NativeLogSeverity> severities;
    int stops = 0;
};

class WebRtcDiagnosticsTest : public ::testing::Test {
protected:
    // Members are built in declaration order and `log` takes both `time` and `redactor`, so those
    // two must stay above it.
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    FakeNativeMediaLog engine;
};

TEST_F(WebRtcDiagnosticsTest, EngineLevelFollowsEveryCaptureChange) {
    WebRtcDiagnostics diagnostics(log, engine);
    diagnostics.install();
    diagnostics.install();  // a second install adds no second listener

    const struct {
        CaptureChange change;
        NativeLogSeverity expected;
    } steps[] = {
        {{.enabled = true, .level = LogSeverity::trace}, NativeLogSeverity::verbose},
        {{.level = LogSeverity::debug}, NativeLogSeverity::verbose},
        {{.level = LogSeverity::info}, NativeLogSeverity::info},
        {{.level = LogSeverity::warning}, NativeLogSeverity::warning},
        {{.level = LogSeverity::error}, NativeLogSeverity::warning},
        {{.level = LogSeverity::debug}, NativeLogSeverity::verbose},
        {{.enabled = false}, NativeLogSeverity::warning},
    };
    // Seven steps after the install give eight entries. The engine is told again even when the
    // severity stays the same: error after warning adds a second warning. A second listener would
    // show up as extra entries.
    std::vector<NativeLogSeverity> expected{NativeLogSeverity::warning};  // at install
    for (const auto& step : steps) {
        log.setCapture(step.change);
        expected.push_back(step.expected);
    }
    EXPECT_EQ(engine.severities, expected);
}

TEST_F(WebRtcDiagnosticsTest, EngineLinesReachTheLogAsMediaEngineLines) {
    WebRtcDiagnostics diagnostics(log, engine);
    diagnostics.install();
    ASSERT_NE(engine.routed, nullptr);

    engine.emitLine("(port.cc:3): Failed to allocate");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].source(), LogSource::webrtc);
    // emitLine() logs through i(), yet the entry is an error: the level stored for an engine line
    // is not simply that of the logger call.
    EXPECT_EQ(entries[0].level(), LogSeverity::error);
    EXPECT_EQ(entries[0].message(), QStringLiteral("webrtc: (port.cc:3): Failed to allocate"));
}

TEST_F(WebRtcDiagnosticsTest, DestructionStopsTheEngineAndLeavesTheListenerHarmless) {
    { WebRtcDiagnostics idle(log, engine); }
    // An object that was never installed must not stop the engine when it goes.
    EXPECT_EQ(engine.stops, 0);
    {
        WebRtcDiagnostics diagnostics(log, engine);
        diagnostics.install();
    }
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.routed, nullptr);

    log.setCapture({.enabled = true});
    // The single entry comes from install(). A listener still acting on capture changes after
    // destruction would add a second one.
    EXPECT_EQ(engine.severities.size(), 1u);
}

}  // namespace
}  // namespace nembra
