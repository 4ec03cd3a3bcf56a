/*
 * Checks how the application's version and build number are loaded, filtered and shown. A source
 * coroutine delivers two texts, each is kept or replaced by "unavailable", and the result supplies
 * the label and the diagnostic entries. Loading races the source against a two-second limit on a
 * fake clock, so the tests decide to the millisecond which side wins.
 */
#include "lib/core/platform/app_version.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <coroutine>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "support/fake_delay.h"
#include "support/fake_time.h"

namespace nembra {

// GoogleTest finds this through the namespace of its argument, so it has to stand in nembra itself
// and not in the unnamed namespace below.
void PrintTo(const AppVersion& version, std::ostream* out) {
    *out << version.version().toStdString() << " / " << version.buildNumber().toStdString();
}

namespace {

using namespace std::chrono_literals;
using testing::FakeDelay;
using testing::FakeTime;

// Suspends the awaiting coroutine until `delay` has passed on the fake clock. Keep it in a named
// local: g++ 12 destroys a temporary awaiter in a co_await expression twice.
AppVersion::PackageInfoSource answersAfter(FakeTime& time, std::chrono::milliseconds delay,
                                           AppVersion::PackageInfo info) {
    // The captures of a coroutine lambda live in the function object, not in the coroutine's
    // frame. Whoever calls the source must keep that object until the coroutine has ended, as the
    // clock and the info are read through it.
    return [&time, delay, info]() -> QCoro::Task<AppVersion::PackageInfo> {
        FakeDelay wait{time, delay, nullptr};
        co_await wait;
        co_return info;
    };
}

AppVersion settledVersion(QCoro::Task<AppVersion>& task) {
    EXPECT_TRUE(task.isReady());
    std::optional<AppVersion> version;
    // On a finished task the callback runs inside then(), so the version is filled before the
    // return. A task without a result leaves the "not settled" text, which fails the caller's
    // comparison.
    task.then([&version](AppVersion loaded) { version = loaded; });
    return version.value_or(AppVersion(QStringLiteral("not settled"), QString()));
}

TEST(AppVersionTest, KeepsOnlyTextsThatLookLikeVersions) {
    // One digit and 63 letters make 64 characters, the longest text that is kept.
    const QString sixtyFour = QStringLiteral("1") + QString(63, QLatin1Char('a'));
    // A text must start with a digit, which rules out "v1.4.2". The row with a line feed at the
    // end matters because a pattern closed with "$" can match just before it.
    const struct {
        QString text;
        bool kept;
    } cases[] = {
        {QStringLiteral("1.4.2"), true},
        {QStringLiteral("57"), true},
        {QStringLiteral("2.0.0-rc_1+5"), true},
        {sixtyFour, true},
        {sixtyFour + QLatin1Char('a'), false},  // 65 characters
        {QStringLiteral("v1.4.2"), false},
        {QStringLiteral("1.4 2"), false},
        {QStringLiteral("1.4.2\n"), false},
        {QStringLiteral("1/2"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        // The same text goes in as version and as build number, so each row tests the rule on
        // both.
        const auto version = AppVersion::fromPackageInfo({c.text, c.text});
        const QString expected = c.kept ? c.text : AppVersion::kUnavailable;
        EXPECT_EQ(version.version(), expected) << c.text.toStdString();
        EXPECT_EQ(version.buildNumber(), expected) << c.text.toStdString();
    }
}

TEST(AppVersionTest, LabelShowsWhatIsKnown) {
    // The build number appears only beside a known version: in the third row 57 is known but left
    // out.
    const struct {
        AppVersion version;
        const char* label;
    } cases[] = {
        {AppVersion(QStringLiteral("1.4.2"), QStringLiteral("57")), "Version 1.4.2 (build 57)"},
        {AppVersion(QStringLiteral("1.4.2"), AppVersion::kUnavailable), "Version 1.4.2"},
        {AppVersion(AppVersion::kUnavailable, QStringLiteral("57")), "Version unavailable"},
        {AppVersion::unavailable(), "Version unavailable"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.version.label(), QString::fromUtf8(c.label));
    }
}

TEST(AppVersionTest, ToJsonListsVersionThenBuild) {
    using Entries = QList<std::pair<QString, QString>>;
    // The entries are an ordered list of pairs, so the comparison also fixes their order.
    EXPECT_EQ(AppVersion::unavailable().toJson(),
              (Entries{{"version", "unavailable"}, {"build", "unavailable"}}));
    EXPECT_EQ(AppVersion("1.4.2", "57").toJson(), (Entries{{"version", "1.4.2"}, {"build", "57"}}));
}

TEST(AppVersionTest, LoadWaitsForTheAnswerUpToTwoSeconds) {
    FakeTime time;
    // The two texts are judged separately: "build-57" starts with a letter and is dropped, while
    // "1.4.2" from the same answer is kept.
    auto task = AppVersion::load(time, answersAfter(time, 1999ms, {"1.4.2", "build-57"}));
    time.advance(1998ms);
    EXPECT_FALSE(task.isReady());
    time.advance(1ms);
    EXPECT_EQ(settledVersion(task), AppVersion("1.4.2", AppVersion::kUnavailable));
    // The timer of the two-second limit must be gone once the answer has won, not left to fire
    // later.
    EXPECT_EQ(time.activeTimerCount(), 0u);
}

TEST(AppVersionTest, LoadGivesUnavailableOnTimeOutAndIgnoresTheLateAnswer) {
    FakeTime time;
    auto task = AppVersion::load(time, answersAfter(time, 2500ms, {"1.4.2", "57"}));
    time.advance(1999ms);
    EXPECT_FALSE(task.isReady());
    // This millisecond brings the clock to 2,000 ms, where the limit ends the wait although the
    // source would answer at 2,500 ms.
    time.advance(1ms);
    EXPECT_TRUE(task.isReady());
    time.advance(1s);  // the late answer arrives and changes nothing
    EXPECT_EQ(settledVersion(task), AppVersion::unavailable());
}

TEST(AppVersionTest, LoadTurnsAFailingPlatformIntoUnavailable) {
    FakeTime time;
    auto throwsLater = [&time]() -> QCoro::Task<AppVersion::PackageInfo> {
        FakeDelay wait{time, 10ms, nullptr};
        co_await wait;
        throw std::runtime_error("no package information");
    };
    // Without co_await or co_return this lambda is no coroutine: it throws from the call itself,
    // before there is a task. Loading has to catch that as well as a failure that comes out of an
    // awaited task.
    auto throwsAtOnce = []() -> QCoro::Task<AppVersion::PackageInfo> {
        throw std::runtime_error("no package information");
    };
    for (const AppVersion::PackageInfoSource& source :
         {AppVersion::PackageInfoSource(throwsLater),
          AppVersion::PackageInfoSource(throwsAtOnce)}) {
        auto task = AppVersion::load(time, source);
        // Ten milliseconds wake the first source so that it throws; the second has already failed
        // by then.
        time.advance(10ms);
        EXPECT_EQ(settledVersion(task), AppVersion::unavailable());
    }
}

TEST(AppVersionTest, DefaultSourceReadsTheApplicationVersion) {
    const QString before = QCoreApplication::applicationVersion();
    // The application version is global to the process, so the old text is put back for the tests
    // that follow. That can happen before the result is read, because loading takes the text
    // during the call.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.0"));
    FakeTime time;
    auto task = AppVersion::load(time);
    QCoreApplication::setApplicationVersion(before);
    // No application object here, so no build number property either.
    EXPECT_EQ(settledVersion(task), AppVersion("3.1.0", AppVersion::kUnavailable));
}

}  // namespace
}  // namespace nembra
