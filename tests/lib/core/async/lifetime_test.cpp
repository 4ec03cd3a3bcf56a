/*
 * Checks that coroutines stop touching an owner that is gone, and that a serial chain runs its
 * steps one after another. Tasks are started through watch(), which writes how they ended into a
 * shared Ending that the test can read after the owner or the chain has been destroyed. An
 * AsyncDone gate holds a task at a known point, so that the test decides whether the owner goes
 * before or after the wait ends. The chain tests need the event loop, which settle() turns.
 */
#include "lib/core/async/lifetime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <stdexcept>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/serial_chain.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// Whatever a started task ended with, seen from outside the owner.
struct Ending {
    bool done = false;
    bool ownerGone = false;
    std::exception_ptr failure;
};

// The task and the ending are taken by value, so the coroutine frame keeps both alive while it
// waits. OwnerGone is told apart from other failures, and done is set after any of the outcomes.
QCoro::Task<> watch(QCoro::Task<> task, std::shared_ptr<Ending> ending) {
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
        ending->ownerGone = true;
    } catch (...) {
        ending->failure = std::current_exception();
    }
    ending->done = true;
}

// An owner whose member coroutine waits on a gate, then touches the owner.
struct Owner {
    AsyncDone gate;
    int resumed = 0;
    Lifetime lifetime;

    QCoro::Task<> waitThenTouch(bool fail) {
        // The inner coroutine captures nothing and gets the gate as a parameter, which is copied
        // into its frame. It can therefore go on waiting after the owner is destroyed.
        co_await guarded(
            [](AsyncDone gate, bool fail) -> QCoro::Task<> {
                co_await gate;
                if (fail) {
                    throw std::runtime_error("gone wrong");
                }
            }(gate, fail),
            lifetime.guard());
        // Touches the owner, so it may run only if the guard still holds. The guarded await throws
        // OwnerGone otherwise, and this line is skipped.
        ++resumed;
    }
};

TEST(LifetimeTest, AnAwaitEndsWithOwnerGoneOnceTheOwnerIsGoneWhateverTheTaskEndedWith) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        auto owner = std::make_unique<Owner>();
        // A copy shares the state of the gate it was taken from. It is needed because the owner's
        // own gate is destroyed before the wait is ended.
        AsyncDone gate = owner->gate;
        auto ending = std::make_shared<Ending>();
        QCoro::Task<> watching = watch(owner->waitThenTouch(fail), ending);
        owner.reset();
        gate.resolve({});
        // No events are processed after the gate is resolved, so the waiting coroutine has to run
        // to its end inside resolve(). With fail set, the runtime error is thrown after the owner
        // is gone, and the caller must still see OwnerGone in its place.
        ASSERT_TRUE(ending->done);
        EXPECT_TRUE(ending->ownerGone);
        EXPECT_FALSE(ending->failure);
    }

    // While the owner lives, the value or the failure comes through as it is.
    Owner owner;
    auto ending = std::make_shared<Ending>();
    QCoro::Task<> watching = watch(owner.waitThenTouch(true), ending);
    owner.gate.resolve({});
    EXPECT_TRUE(ending->failure);
    // The failure leaves the coroutine at its await, before the counter is raised.
    EXPECT_EQ(owner.resumed, 0);
}

TEST(LifetimeTest, RenewEndsTheGuardsOfTheEarlierGenerationAndEndEndsAll) {
    Lifetime lifetime;
    const LifetimeGuard first = lifetime.guard();
    lifetime.renew();
    const LifetimeGuard second = lifetime.guard();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    int calls = 0;
    // The bound function is called once before the end and once after it. The second call must do
    // nothing, which leaves the count at 1.
    auto bound = second.bind([&calls] { ++calls; });
    bound();
    lifetime.end();
    bound();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(second);
    // Ending is final: even a guard asked for afterwards is dead, whereas after renew() a new
    // guard is alive.
    EXPECT_FALSE(lifetime.guard());
    EXPECT_THROW(second.check(), OwnerGone);
}

TEST(SerialChainTest, StepsRunInOrderAfterTheCallerAndAFailureGoesToItsCallerOnly) {
    testing::ensureCoreApplication();
    SerialChain chain;
    std::vector<int> order;
    auto first = std::make_shared<Ending>();
    auto second = std::make_shared<Ending>();
    QCoro::Task<> a = watch(chain.run<void>([&]() -> QCoro::Task<> {
        order.push_back(1);
        throw std::runtime_error("first fails");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not be carried by a task.
        co_return;
    }),
                            first);
    QCoro::Task<> b = watch(chain.run<void>([&]() -> QCoro::Task<> {
        order.push_back(2);
        co_return;
    }),
                            second);
    // Added after both steps were handed to the chain, yet expected first: run() must only queue a
    // step and not start it inside the call.
    order.push_back(0);
    settle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(first->failure);
    EXPECT_TRUE(second->done && !second->failure);
    EXPECT_TRUE(chain.isIdle());
}

// A step queued behind a waiting one never starts once the chain, a member of its owner, is
// gone; its caller unwinds with OwnerGone.
TEST(SerialChainTest, AStepQueuedOnAChainThatIsGoneNeverStarts) {
    testing::ensureCoreApplication();
    auto chain = std::make_unique<SerialChain>();
    AsyncDone gate;
    bool started = false;
    auto waiting = std::make_shared<Ending>();
    auto queued = std::make_shared<Ending>();
    QCoro::Task<> a =
        watch(chain->run<void>([gate]() -> QCoro::Task<> { co_await gate; }), waiting);
    QCoro::Task<> b = watch(chain->run<void>([&started]() -> QCoro::Task<> {
        started = true;
        co_return;
    }),
                            queued);
    // Lets the first step start and reach its gate, so that the second one is truly queued behind
    // it when the chain is destroyed.
    settle();
    chain.reset();
    gate.resolve({});
    settle();
    EXPECT_FALSE(started);
    // Only the end of the first step is checked, not its outcome, since it had already started
    // when the chain went away.
    EXPECT_TRUE(waiting->done);
    EXPECT_TRUE(queued->ownerGone);
}

}  // namespace
}  // namespace nembra
