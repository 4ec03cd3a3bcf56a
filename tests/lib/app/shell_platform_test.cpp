// The settings screen's audio test on the media engine, as the screen drives it.

#include "lib/app/shell_platform.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <memory>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/features/voice/application/audio_test_error.h"
#include "support/fake_media_engine.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

// The screen gives up a test whose start failed, and destroys it, while the failed start is
// still unwinding; nothing of the start may be destroyed twice. The callbacks hold guards, as
// the screen's do, so that a second destruction shows.
TEST(EngineAudioTest, ATestWhoseStartFailedIsDestroyedFromTheFailureAtOnce) {
    testing::ensureCoreApplication();
    QtEventLoop loop;
    ortane::testing::FakeMediaEngine engine{loop};
    engine.devices.clear();  // a machine without a sound device
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    QObject owner;
    const QPointer<QObject> guard(&owner);
    auto test = std::make_unique<EngineAudioTest>(engine, time, log);

    QString failure;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<> starting =
                test->start("system", "system", false,
                            {.level = [guard](double) { EXPECT_FALSE(guard.isNull()); },
                             .timeout = [guard] { EXPECT_FALSE(guard.isNull()); },
                             .error = [guard, owned = std::make_shared<int>(1)](
                                          std::exception_ptr) { EXPECT_FALSE(guard.isNull()); }});
            co_await std::move(starting);
        } catch (const AudioTestError& error) {
            failure = error.message();
        }
        test.reset();
    };
    testing::runTask(run());
    EXPECT_EQ(failure, QStringLiteral("The selected microphone is no longer available."));
    EXPECT_EQ(test, nullptr);
}

}  // namespace
}  // namespace nembra
