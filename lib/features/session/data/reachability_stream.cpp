/*
 * Turns lists of connection kinds into a plain report of whether a network is available. Each
 * subscriber gets its own watch for changes and one probe for the starting state, and both lead to
 * the same publishing step, which drops repeats. Platform failures are logged and not passed to
 * the subscriber.
 */
#include "lib/features/session/data/reachability_stream.h"

#include <QSet>
#include <optional>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {

// One subscriber's own platform subscription, probe and de-duplication.
class ReachabilityStream::Listener final : public NetworkAvailability::Subscription {
public:
    Listener(ConnectivityPlatform& platform, AppLog& log, std::function<void(bool)> onReport)
        : log_(log), onReport_(std::move(onReport)) {
        platformSubscription_ = platform.watch(
            [this](const ConnectivityPlatform::Kinds& kinds) {
                ++changes_;
                publish(kinds);
            },
            [this](std::exception_ptr failure) {
                log_.error(LogSource::network, QStringLiteral("connectivity"), failure);
            });
        // Guards against an outdated answer. If the count is 0 here and a change raises it to 1
        // before the probe answers, the answer is dropped because the change is newer.
        const int changesAtProbe = changes_;
        platform.probe(
            [changesAtProbe, state = state_](const ConnectivityPlatform::Kinds& kinds) {
                if (state->listener && state->listener->changes_ == changesAtProbe) {
                    state->listener->publish(kinds);
                }
            },
            [state = state_](std::exception_ptr failure) {
                if (state->listener) {
                    state->listener->log_.write(
                        LogSeverity::warning, LogSource::network,
                        QStringLiteral("Connectivity probe failed"),
                        {.error = failure, .operation = QStringLiteral("probe")});
                }
            });
    }

    ~Listener() override {
        ++changes_;
        // The probe can't be cancelled, and its callbacks hold the shared state instead of this
        // object. Clearing the pointer turns a late answer into nothing.
        state_->listener = nullptr;
        platformSubscription_.reset();
    }

private:
    // Lets a late probe answer find out whether its listener is still there.
    struct State {
        Listener* listener = nullptr;
    };

    void publish(const ConnectivityPlatform::Kinds& list) {
        // As sets, lists that differ in order or duplicates are equal. A switch from "wifi" to
        // "ethernet" is still a change and reports true again, which tells the subscriber that the
        // network is a different one.
        const QSet<QString> kinds(list.begin(), list.end());
        if (published_ && *published_ == kinds) {
            return;
        }
        published_ = kinds;
        // An empty list gives false, just like "none" alone.
        const bool available = std::any_of(kinds.begin(), kinds.end(), [](const QString& kind) {
            return kind != QLatin1String("none");
        });
        onReport_(available);
    }

    AppLog& log_;
    std::function<void(bool)> onReport_;
    std::shared_ptr<State> state_ = std::make_shared<State>(State{this});
    std::unique_ptr<ConnectivityPlatform::Subscription> platformSubscription_;
    int changes_ = 0;
    std::optional<QSet<QString>> published_;
};

ReachabilityStream::ReachabilityStream(ConnectivityPlatform& platform, AppLog& log)
    : platform_(platform), log_(log) {}

std::unique_ptr<NetworkAvailability::Subscription> ReachabilityStream::subscribe(
    std::function<void(bool)> onReport, std::function<void(std::exception_ptr)>) {
    return std::make_unique<Listener>(platform_, log_, std::move(onReport));
}

}  // namespace nembra
