/*
 * Checks an event loop that runs on top of Qt's. Posted tasks and timer callbacks run only when
 * the Qt loop of the thread turns, so each test sets up its work, pumps processEventsUntil() and
 * then looks at what the callbacks changed.
 */
#include "lib/core/sip/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <vector>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

class QtEventLoopTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureCoreApplication(); }
    QtEventLoop loop;
};

TEST_F(QtEventLoopTest, PostedTasksRunLaterOnTheLoopThreadAlsoFromOtherThreads) {
    std::vector<int> order;
    std::atomic<Qt::HANDLE> ranOn = nullptr;
    loop.post([&] { order.push_back(1); });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        loop.post([&] {
            ranOn = QThread::currentThreadId();
            order.push_back(2);
        });
    }));
    worker->start();
    // Waiting for the worker puts both tasks in the queue before the loop first turns, which fixes
    // the order as 1, 2.
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(order.empty());  // never inside post()

    ASSERT_TRUE(testing::processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn.load(), QThread::currentThreadId());
}

TEST_F(QtEventLoopTest, TimersFireAndCancel) {
    int single = 0;
    int repeated = 0;
    int cancelled = 0;
    ortane::TimerId repeating = 0;
    loop.startTimer(5ms, false, [&] { ++single; });
    repeating = loop.startTimer(5ms, true, [&] {
        if (++repeated == 3) {
            loop.cancelTimer(repeating);  // from inside its own callback
        }
    });
    const ortane::TimerId doomed = loop.startTimer(5ms, false, [&] { ++cancelled; });
    EXPECT_NE(doomed, 0u);
    loop.cancelTimer(doomed);
    loop.cancelTimer(987654);  // unknown ids are ignored

    ASSERT_TRUE(testing::processEventsUntil([&] { return repeated >= 3 && single == 1; }));
    int waited = 0;
    // The extra 50 ms would fit about ten more rounds of the 5 ms timer, so one that survived its
    // cancelling would push a count past the expected value.
    loop.startTimer(50ms, false, [&] { waited = 1; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return waited == 1; }));
    EXPECT_EQ(single, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(cancelled, 0);
}

}  // namespace
}  // namespace nembra
