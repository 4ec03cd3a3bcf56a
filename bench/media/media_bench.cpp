// Call set-up time and running cost of the webrtcbin media engine, two engines on loopback in
// one process. Prints numbers; asserts nothing.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "bench/common/command_line.h"
#include "lib/core/media/gst_media_engine.h"
#include "lib/core/media/gst_peer_connection.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain real-time loop: posted tasks and timers, run by whoever calls runUntil.
class BenchLoop final : public ortane::EventLoop {
public:
    // The task queue is guarded by the mutex, so tasks can come from other threads. The timers
    // have no lock and belong to the thread that runs the loop.
    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        arrived_.notify_one();
    }
    ortane::TimerId startTimer(std::chrono::milliseconds delay, bool repeating,
                               std::function<void()> callback) override {
        const auto id = nextTimer_++;
        timers_[id] = {Clock::now() + delay, delay, repeating, std::move(callback)};
        return id;
    }
    void cancelTimer(ortane::TimerId id) override { timers_.erase(id); }
    std::chrono::milliseconds monotonicNow() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now().time_since_epoch());
    }
    std::int64_t wallClockMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Returns true as soon as done() holds, even before running anything, and false at the limit.
    // Each pass runs the due timers and then at most one task, so done() is checked again after
    // every task. A long task can overrun the limit, as the time is only looked at between passes.
    bool runUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            runDueTimers();
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // A timer falling due does not wake this wait, so it is kept to 1 ms to keep
                // timers close to their time.
                arrived_.wait_for(lock, 1ms, [&] { return !tasks_.empty(); });
                if (tasks_.empty()) {
                    continue;
                }
                // Taken out under the lock but run after it is released, because a task may itself
                // post, which locks the same mutex.
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

private:
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> callback;
    };

    void runDueTimers() {
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.due > Clock::now()) {
                ++it;
                continue;
            }
            // The callback is copied, and its entry moved on or erased, before it runs. A callback
            // that cancels its own timer therefore does not destroy the function it is running in.
            auto callback = it->second.callback;
            if (it->second.repeating) {
                // Counted from the time it was due, not from now, so lateness does not add up: a
                // 20 ms timer due at 100 and run at 103 is next due at 120.
                it->second.due += it->second.interval;
                ++it;
            } else {
                it = timers_.erase(it);
            }
            callback();
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> tasks_;
    std::map<ortane::TimerId, Timer> timers_;
    ortane::TimerId nextTimer_ = 1;
};

// The engine is declared first and so destroyed last, after the connection and the sender that
// came from it. It uses no audio devices and offers only loopback candidates.
struct Peer {
    explicit Peer(BenchLoop& loop)
        : engine(loop, {.useDevices = false, .loopbackCandidatesOnly = true}) {}
    nembra::GstMediaEngine engine;
    std::unique_ptr<ortane::PeerConnection> connection;
    std::shared_ptr<ortane::RtpSender> sender;
    bool gathered = false;
    // The cast is unchecked. It relies on the connection coming from the GStreamer engine above,
    // and is valid only after prepare() has stored one.
    nembra::GstPeerConnection& gst() {
        return static_cast<nembra::GstPeerConnection&>(*connection);
    }
};

// Makes an asynchronous media call look like a blocking one: it passes in a callback and runs the
// loop until that has been called, for 5 s at most. The result is empty after an error, which is
// printed, and also after a timeout, which is not.
template <typename Value>
std::optional<Value> wait(BenchLoop& loop,
                          const std::function<void(ortane::MediaCallback<Value>)>& start) {
    std::optional<Value> value;
    bool finished = false;
    start([&](ortane::MediaResult<Value> result) {
        finished = true;
        if (result.ok()) {
            value = std::move(result.value());
        } else {
            std::fprintf(stderr, "media error: %s\n", result.error().message.c_str());
        }
    });
    loop.runUntil(5s, [&] { return finished; });
    return value;
}

// The same for operations that report only success or an error; a timeout counts as failure, since
// ok starts out false.
bool waitDone(BenchLoop& loop, const std::function<void(ortane::MediaDone)>& start) {
    bool ok = false;
    bool finished = false;
    start([&](std::optional<ortane::MediaError> error) {
        finished = true;
        ok = !error;
    });
    loop.runUntil(5s, [&] { return finished; });
    return ok;
}

bool prepare(BenchLoop& loop, Peer& peer) {
    auto connection = wait<std::unique_ptr<ortane::PeerConnection>>(
        loop, [&](auto done) { peer.engine.createPeerConnection({}, std::move(done)); });
    if (!connection) {
        return false;
    }
    peer.connection = std::move(*connection);
    // Set before any description is applied, because applying the local one starts the gathering
    // and its end must not be missed.
    peer.connection->setIceGatheringStateHandler(
        [&peer](auto state) { peer.gathered = state == ortane::IceGatheringState::complete; });
    auto stream = wait<std::shared_ptr<ortane::MediaStream>>(loop, [&](auto done) {
        peer.engine.getUserMedia({.audio = ortane::AudioTrackSettings{}}, std::move(done));
    });
    if (!stream) {
        return false;
    }
    auto sender = wait<std::shared_ptr<ortane::RtpSender>>(loop, [&](auto done) {
        peer.connection->addTrack((*stream)->audioTracks().at(0), *stream, std::move(done));
    });
    peer.sender = sender.value_or(nullptr);
    return peer.sender != nullptr;
}

// Makes an offer or an answer, applies it locally and returns its SDP once candidates are
// gathered. An answer can be made only after the other side's offer has been applied.
std::optional<std::string> describe(BenchLoop& loop, Peer& peer, ortane::SdpType type) {
    auto made = wait<ortane::SessionDescription>(loop, [&](auto done) {
        type == ortane::SdpType::offer ? peer.connection->createOffer({}, std::move(done))
                                       : peer.connection->createAnswer({}, std::move(done));
    });
    if (!made || !waitDone(loop, [&](auto done) {
            peer.connection->setLocalDescription(*made, std::move(done));
        })) {
        return std::nullopt;
    }
    // The peers exchange nothing but this one SDP, so it has to carry the candidates. If gathering
    // takes longer than 5 s, the description is returned as it then stands.
    loop.runUntil(5s, [&] { return peer.gathered; });
    // Read back from the connection, since the description made above dates from before the
    // gathering.
    return peer.connection->localDescription()->sdp;
}

bool negotiate(BenchLoop& loop, Peer& caller, Peer& callee) {
    const auto offer = describe(loop, caller, ortane::SdpType::offer);
    if (!offer || !waitDone(loop, [&](auto done) {
            callee.connection->setRemoteDescription({ortane::SdpType::offer, *offer},
                                                    std::move(done));
        })) {
        return false;
    }
    const auto answer = describe(loop, callee, ortane::SdpType::answer);
    return answer && waitDone(loop, [&](auto done) {
               caller.connection->setRemoteDescription({ortane::SdpType::answer, *answer},
                                                       std::move(done));
           });
}

// User and system time of the whole process, so both peers and all their threads are in it.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the close to report before letting go of the sender and then the connection.
void close(BenchLoop& loop, Peer& peer) {
    waitDone(loop, [&](auto done) { peer.connection->close(std::move(done)); });
    peer.sender.reset();
    peer.connection.reset();
}

constexpr const char* kUsage =
    "usage: media-bench [--help]\n"
    "Sets up five calls between two webrtcbin media engines on loopback in one process and prints\n"
    "the set-up time to the first decoded audio and the running cost of one call.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status =
            nembra::bench::endsBeforeRunning(argc, argv, "media-bench", kUsage, 0)) {
        return *status;
    }
    std::string missing;
    // A missing element ends the bench with status 0, so such a machine counts as skipped rather
    // than failed.
    if (!nembra::GstMediaEngine::available(&missing)) {
        std::printf("media-bench: GStreamer element %s is missing\n", missing.c_str());
        return 0;
    }
    BenchLoop loop;
    constexpr int kRuns = 5;
    std::vector<double> setupMs;
    double cpuPerSecond = -1;
    for (int run = 0; run < kRuns; ++run) {
        // Each run gets new engines and connections, so no run gains from the set-up of the one
        // before; only the loop is shared.
        Peer alice(loop);
        Peer bob(loop);
        if (!prepare(loop, alice) || !prepare(loop, bob)) {
            std::printf("media-bench: could not set up the peers\n");
            return 1;
        }
        // The clock starts after prepare(), so creating the connections and the audio tracks is
        // not in the figure, while gathering candidates on both sides is.
        const auto start = Clock::now();
        if (!negotiate(loop, alice, bob) ||
            !loop.runUntil(10s, [&] { return bob.gst().decodedAudioBuffers() > 0; })) {
            std::printf("media-bench: no audio arrived\n");
            return 1;
        }
        setupMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The running cost is taken once, in the last run, while its call is still up.
        if (run == kRuns - 1) {
            // A condition that is never true makes the loop run for the full time.
            loop.runUntil(1s, [] { return false; });  // past the start-up work
            const double before = cpuSeconds();
            constexpr double kSeconds = 5;
            loop.runUntil(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)),
                          [] { return false; });
            // If the process used 0.5 s of CPU in these 5 s, this is 0.1.
            cpuPerSecond = (cpuSeconds() - before) / kSeconds;
        }
        close(loop, alice);
        close(loop, bob);
    }
    std::sort(setupMs.begin(), setupMs.end());
    // With five sorted runs the index 5 / 2 = 2 is the middle one.
    std::printf("offer_to_first_decoded_audio_ms min=%.1f median=%.1f max=%.1f runs=%d\n",
                setupMs.front(), setupMs[setupMs.size() / 2], setupMs.back(), kRuns);
    // Seconds become milliseconds, and 500 is half of 1000, for one of the two ends: 0.1 prints as
    // 100 for both and 50 for each.
    std::printf("cpu_ms_per_second_of_call both_ends=%.1f per_end=%.1f\n", cpuPerSecond * 1000,
                cpuPerSecond * 500);
    return 0;
}
