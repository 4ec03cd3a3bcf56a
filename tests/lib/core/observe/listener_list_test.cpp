/*
 * Checks a list of callbacks whose membership is tied to subscription objects: a listener is
 * called for as long as its subscription is held and the list is open.
 */
#include "lib/core/observe/listener_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nembra {
namespace {

TEST(ListenerList, CallsListenersInOrderUntilTheirSubscriptionEnds) {
    ListenerList<int> list;
    std::vector<int> heard;
    auto first = list.add([&](int value) { heard.push_back(value); });
    auto second = list.add([&](int value) { heard.push_back(value * 10); });
    list.notify(1);
    // With the second subscription gone, the value 2 is heard once and no 20 follows.
    second.reset();
    list.notify(2);
    EXPECT_EQ(heard, (std::vector<int>{1, 10, 2}));
}

TEST(ListenerList, AListenerRemovedDuringARoundIsNotCalledLaterInIt) {
    ListenerList<> list;
    int secondCalls = 0;
    ListenerSubscription second;
    // This listener runs first and ends the second one before its turn in the same round.
    auto first = list.add([&] { second.reset(); });
    second = list.add([&] { ++secondCalls; });
    list.notify();
    list.notify();
    EXPECT_EQ(secondCalls, 0);
}

TEST(ListenerList, ClosingEndsEverySubscriptionAndRefusesNewOnes) {
    int calls = 0;
    ListenerSubscription kept;
    {
        ListenerList<> list;
        kept = list.add([&] { ++calls; });
        // After closing, the subscription still held has no effect and a new one is not taken in.
        list.close();
        auto late = list.add([&] { ++calls; });
        list.notify();
        EXPECT_TRUE(list.empty());
    }
    kept.reset();  // the list is gone: nothing to remove, nothing breaks
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace nembra
