/*
 * Checks how connectivity changes and a first probe are turned into available or unavailable for
 * each listener. Subscribing starts both a watch and a probe on the platform; the test then plays
 * the platform's part by calling the stored callbacks in the order it wants. The last test runs
 * the same stream on the Qt platform instead of the fake.
 */
#include "lib/features/session/data/reachability_stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/session/data/qt_connectivity_platform.h"
#include "support/fake_time.h"
#include "support/log_mentions.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using Kinds = ConnectivityPlatform::Kinds;

// A platform whose changes and probe answers the test delivers by hand.
class FakeConnectivity final : public ConnectivityPlatform {
public:
    // Shared between the fake and the subscription handle, so live can still be read after the
    // handle is destroyed.
    struct Watcher {
        std::function<void(const Kinds&)> onChange;
        std::function<void(std::exception_ptr)> onError;
        bool live = true;
    };
    struct Probe {
        std::function<void(const Kinds&)> onAnswer;
        std::function<void(std::exception_ptr)> onFailure;
    };
    // Destroying the handle is what cancels the watch. The watcher stays in the list, merely
    // marked as dead, which keeps the indexes used by the tests stable.
    class Handle final : public Subscription {
    public:
        explicit Handle(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}
        ~Handle() override { watcher_->live = false; }

    private:
        std::shared_ptr<Watcher> watcher_;
    };

    std::unique_ptr<Subscription> watch(std::function<void(const Kinds&)> onChange,
                                        std::function<void(std::exception_ptr)> onError) override {
        watchers.push_back(std::make_shared<Watcher>(Watcher{onChange, onError}));
        return std::make_unique<Handle>(watchers.back());
    }
    void probe(std::function<void(const Kinds&)> onAnswer,
               std::function<void(std::exception_ptr)> onFailure) override {
        // Only stored: no answer comes until the test calls one of the two, so a change can be
        // made to arrive first.
        probes.push_back({std::move(onAnswer), std::move(onFailure)});
    }
    void change(const Kinds& kinds) {
        for (const auto& watcher : watchers) {
            if (watcher->live) {
                watcher->onChange(kinds);
            }
        }
    }
    int liveWatchers() const {
        return static_cast<int>(
            std::count_if(watchers.begin(), watchers.end(), [](const auto& w) { return w->live; }));
    }

    std::vector<std::shared_ptr<Watcher>> watchers;
    std::vector<Probe> probes;
};

class ReachabilityStreamTest : public ::testing::Test {
protected:
    // The vector is captured by reference and has to outlive the returned subscription.
    std::unique_ptr<NetworkAvailability::Subscription> listen(std::vector<bool>& into) {
        return stream.subscribe([&into](bool available) { into.push_back(available); }, {});
    }
    bool logMentions(const QString& text) { return testing::logMentions(log, text); }

    // The order of the members matters: the stream refers to the platform and the log, so it is
    // built after them and destroyed before them.
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeConnectivity platform;
    ReachabilityStream stream{platform, log};
};

// Repeats are judged by the set of kinds, not by the resulting value. The probe's wifi gives true
// and the same set again is dropped; ethernet with wifi is a new set and gives a second true, and
// its reversed order is dropped. Then none gives false, and none with mobile gives true, because
// one usable kind is enough.
TEST_F(ReachabilityStreamTest, TheProbeGivesTheFirstValueAndRepeatedSetsAreDropped) {
    std::vector<bool> values;
    auto subscription = listen(values);
    ASSERT_EQ(platform.probes.size(), 1u);
    platform.probes[0].onAnswer({"wifi"});
    platform.change({"wifi"});
    platform.change({"ethernet", "wifi"});
    platform.change({"wifi", "ethernet"});
    platform.change({"none"});
    platform.change({"none", "mobile"});
    EXPECT_EQ(values, (std::vector<bool>{true, true, false, true}));
}

TEST_F(ReachabilityStreamTest, AChangeBeforeTheProbeAnswerWinsOverIt) {
    std::vector<bool> values;
    auto subscription = listen(values);
    platform.change({"none"});
    // The probe was asked before the change and its answer may be out of date, so it is ignored
    // once a change has been reported.
    platform.probes[0].onAnswer({"wifi"});
    EXPECT_EQ(values, std::vector<bool>{false});
}

TEST_F(ReachabilityStreamTest, EachListenerHasItsOwnSubscriptionAndProbe) {
    std::vector<bool> first;
    std::vector<bool> second;
    auto a = listen(first);
    auto b = listen(second);
    EXPECT_EQ(platform.liveWatchers(), 2);
    EXPECT_EQ(platform.probes.size(), 2u);
    // Cancelling ends the watch, but the probe has no handle and its callback remains stored. The
    // stream itself therefore has to ignore an answer that comes later.
    a.reset();
    EXPECT_EQ(platform.liveWatchers(), 1);
    platform.probes[0].onAnswer({"wifi"});  // late answer for a cancelled listener
    platform.probes[1].onAnswer({"none"});
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<bool>{false});
}

// Neither a failed probe nor an error from the watch produces a value or ends the subscription:
// the next change still arrives, as the first value.
TEST_F(ReachabilityStreamTest, FailuresAreLoggedAndTheStreamGoesOn) {
    std::vector<bool> values;
    auto subscription = listen(values);
    platform.probes[0].onFailure(std::make_exception_ptr(std::runtime_error("no backend")));
    platform.watchers[0]->onError(std::make_exception_ptr(std::runtime_error("bus gone")));
    platform.change({"ethernet"});
    EXPECT_EQ(values, std::vector<bool>{true});
    EXPECT_TRUE(logMentions(QStringLiteral("Connectivity probe failed")));
}

// Whatever this machine offers, the first probe either reports or is logged as failed.
TEST_F(ReachabilityStreamTest, TheQtPlatformAnswersTheFirstProbe) {
    testing::ensureCoreApplication();
    QtConnectivityPlatform qt;
    ReachabilityStream real{qt, log};
    std::vector<bool> values;
    auto subscription = real.subscribe([&](bool available) { values.push_back(available); }, {});
    // Stops as soon as a value arrives and gives up after ten rounds, so a machine without a
    // usable backend cannot hang the test.
    for (int round = 0; round < 10 && values.empty(); ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(values.size() == 1 || logMentions(QStringLiteral("Connectivity probe failed")));
}

}  // namespace
}  // namespace nembra
