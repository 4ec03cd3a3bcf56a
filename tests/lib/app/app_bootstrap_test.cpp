/*
 * Runs AppBootstrap over a fake list of steps and checks the order of building and tearing down.
 * The fake writes each build, release and close into a vector owned by the test. When a step
 * throws, the releases of the steps already built must follow in reverse and the exception must
 * reach the caller. After a full build, dispose goes through disposeController and closeDatabase
 * instead. The expected values follow the order of the plan in FakeServices and have to change
 * with it.
 */
#include "lib/app/app_bootstrap.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"
#include "support/log_mentions.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::runTask;

// Steps named after the composition root's, of which the ones that hold something have a
// release; `failAt` makes that step fail.
class FakeServices final : public AppServices {
public:
    // The record is held by reference because the bootstrap owns this object, and after a failed
    // create the test still has to read what happened.
    FakeServices(std::vector<QString>& calls, int failAt) : calls_(calls), failAt_(failAt) {}

    std::vector<BootstrapStep> steps() override {
        // failAt counts positions in this plan from 0: database is 3, powerEvents 6, controller 10
        // and initialize 11.
        const std::vector<std::pair<QString, bool>> plan{
            {"vault", false},      {"audioCleanup", false}, {"databaseKey", false},
            {"database", true},    {"kazoo", false},        {"repository", false},
            {"powerEvents", true}, {"voiceService", false}, {"threeWay", false},
            {"queue", false},      {"controller", true},    {"initialize", false}};
        std::vector<BootstrapStep> steps;
        for (std::size_t index = 0; index < plan.size(); ++index) {
            const auto& [name, releases] = plan[index];
            // name and index are copied, since the step runs after the loop has moved on. A
            // coroutine lambda reads its captures from the lambda object, so the step must stay
            // alive while its task runs.
            BootstrapStep step{name, [this, name, index]() -> QCoro::Task<> {
                                   // Recorded before the failure check, so the failing step counts
                                   // as begun.
                                   calls_.push_back(QStringLiteral("build ") + name);
                                   if (static_cast<int>(index) == failAt_) {
                                       throw std::runtime_error("step failed");
                                   }
                                   co_return;
                               }};
            if (releases) {
                step.release = [this, name]() -> QCoro::Task<> {
                    calls_.push_back(QStringLiteral("release ") + name);
                    co_return;
                };
            }
            steps.push_back(std::move(step));
        }
        return steps;
    }
    SessionController& controller() override { throw std::logic_error("not in this test"); }
    // Worded differently from the step's "release controller", so the record tells a normal
    // disposal from the clean-up after a failure.
    void disposeController() override { calls_.push_back(QStringLiteral("dispose controller")); }
    QCoro::Task<> closeDatabase() override {
        calls_.push_back(QStringLiteral("close database"));
        co_return;
    }

private:
    std::vector<QString>& calls_;
    int failAt_;
};

class AppBootstrapTest : public ::testing::Test {
protected:
    AppBootstrapTest() { testing::ensureCoreApplication(); }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    std::vector<QString> calls;
};

TEST_F(AppBootstrapTest, AFailingStepReleasesWhatWasBuiltInReverseAndPassesTheFailureOn) {
    struct Case {
        int failAt;
        std::vector<QString> released;
    };
    // A step that fails is not released itself: at 10 the controller's own build throws and only
    // powerEvents and database are released, while at 11 the controller stands and goes first.
    const std::vector<Case> cases{
        {0, {}},
        {3, {}},  // the database did not open: nothing to close
        {4, {"release database"}},
        {7, {"release powerEvents", "release database"}},
        {10, {"release powerEvents", "release database"}},
        {11, {"release controller", "release powerEvents", "release database"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        calls.clear();
        EXPECT_THROW(
            runTask(AppBootstrap::create(std::make_unique<FakeServices>(calls, c.failAt), log)),
            std::runtime_error);
        std::vector<QString> released;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(released),
                     [](const QString& call) { return call.startsWith("release"); });
        EXPECT_EQ(released, c.released);
        // Shows that no step after the failing one was begun: failAt 4 gives builds 0 to 4, five
        // in all.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const QString& call) { return call.startsWith("build"); }),
                  c.failAt + 1);
    }
    EXPECT_TRUE(testing::logMentions(log, QStringLiteral("Operation failed")));
}

TEST_F(AppBootstrapTest, DisposeRunsOnce) {
    // No position equals -1, so all twelve steps build.
    auto bootstrap = runTask(AppBootstrap::create(std::make_unique<FakeServices>(calls, -1), log));
    EXPECT_EQ(calls.size(), 12u);
    runTask(bootstrap->dispose());
    runTask(bootstrap->dispose());
    EXPECT_EQ(std::vector<QString>(calls.end() - 2, calls.end()),
              (std::vector<QString>{"dispose controller", "close database"}));
    // Twelve builds and two closing calls make 14; a second disposal that did its work again would
    // give 16.
    EXPECT_EQ(calls.size(), 14u);
}

}  // namespace
}  // namespace nembra
