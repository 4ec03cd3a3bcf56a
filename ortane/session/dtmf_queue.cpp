/*
 * Plays a call's tones one after another without blocking the loop. sendDTMF checks and clamps the
 * input and appends one step per character; schedule puts runSteps on the loop, which takes steps
 * off the front until one asks to wait and then schedules itself again. busy_ stays true along
 * that whole chain, so there is one chain at a time.
 */
#include "ortane/session/dtmf_queue.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/timers.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

bool isQueueable(char tone) {
    return tone == ',' || isDtmfTone(tone);
}

char upperCase(char tone) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(tone)));
}

}  // namespace

DtmfQueue::DtmfQueue(InDialogSession& session)
    : session_(session), uaHandle_(session.ua().weakHandle()) {}

DtmfQueue::~DtmfQueue() {
    // The loop is reached through the user agent, so the timer can be cleared only while the user
    // agent still exists.
    if (timer_ != kNoTimer && !uaHandle_.expired()) {
        clearTimeout(session_.ua().loop(), timer_);
    }
}

void DtmfQueue::sendDTMF(std::string_view tones, DtmfOptions& options) {
    Logger& logger = session_.ua().logger();
    logger.d("sendDTMF() | tones: " + std::string(tones));
    const DtmfMode mode = session_.ua().configuration().dtmf_mode;
    int duration = options.duration.value_or(DTMF::kDefaultDurationMs);
    int interToneGap = options.interToneGap.value_or(DTMF::kDefaultInterToneGapMs);
    // Widening before the addition keeps two large ints from overflowing. The defaults give 100 +
    // 500 = 600 ms.
    const std::int64_t intervalMs =
        options.sendInterval.value_or(static_cast<std::int64_t>(duration) + interToneGap);

    const RtcSessionState state = session_.state();
    if (state != RtcSessionState::confirmed && state != RtcSessionState::waitingForAck) {
        throw InvalidStateError("Invalid status: " + std::string(toString(state)));
    }
    if (tones.empty() || !std::ranges::all_of(tones, isQueueable)) {
        throw TypeError("Invalid tones: " + std::string(tones));
    }

    if (duration < DTMF::kMinDurationMs) {
        logger.d(
            "\"duration\" value is lower than the minimum allowed, setting it to 70 "
            "milliseconds");
        duration = DTMF::kMinDurationMs;
    } else if (duration > DTMF::kMaxDurationMs) {
        logger.d(
            "\"duration\" value is greater than the maximum allowed, setting it to 6000 "
            "milliseconds");
        duration = DTMF::kMaxDurationMs;
    }
    if (interToneGap < DTMF::kMinInterToneGapMs) {
        logger.d(
            "\"interToneGap\" value is lower than the minimum allowed, setting it to 50 "
            "milliseconds");
        interToneGap = DTMF::kMinInterToneGapMs;
    }
    // Written back before the copy below, so the steps carry the clamped values too.
    options.duration = duration;
    options.interToneGap = interToneGap;

    // Each tone gets a handler set of its own; the caller's is not shared between tones.
    DtmfOptions stepOptions = options;
    stepOptions.eventHandlers.reset();
    for (char tone : tones) {
        steps_.push_back(Step{upperCase(tone), mode, stepOptions, intervalMs});
    }
    // A running chain reaches the new steps by itself; a second schedule would interleave two
    // chains and overwrite timer_.
    if (!busy()) {
        schedule(0);
    }
}

void DtmfQueue::schedule(std::int64_t delayMs) {
    busy_ = true;
    auto runSteps = self_.bind([](DtmfQueue& queue) { queue.runSteps(); });
    // Posting, even without a delay, keeps the first tone from leaving before sendDTMF returns.
    if (delayMs <= 0) {
        session_.ua().loop().post(std::move(runSteps));
    } else {
        timer_ = setTimeout(session_.ua().loop(), std::move(runSteps), delayMs);
    }
}

void DtmfQueue::runSteps() {
    // The timer that led here is spent, so the destructor must not clear its id.
    timer_ = kNoTimer;
    while (!steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        const std::int64_t waitMs = run(step);
        // busy_ stays true through the wait, even after the last step, so tones added meanwhile
        // keep their distance. With the defaults "1,2" sends 1 at 0 ms, pauses from 600, sends 2
        // at 2600 and goes idle at 3200. An interval of zero or less runs the next step at once.
        if (waitMs > 0) {
            schedule(waitMs);
            return;
        }
    }
    busy_ = false;
}

std::int64_t DtmfQueue::run(const Step& step) {
    // Returning 0 lets runSteps empty the rest of the queue in one go.
    if (callEnded()) {
        return 0;
    }
    if (step.tone == ',') {
        return kPauseMs;
    }
    try {
        // Owned by a shared_ptr because sending by INFO calls shared_from_this.
        std::make_shared<DTMF>(session_, step.mode)
            ->send(std::string_view(&step.tone, 1), step.options);
    } catch (const std::exception& error) {
        // The step fails alone: the tones after it are still sent.
        session_.ua().logger().e("Failed to send DTMF " + std::string(1, step.tone) + ": " +
                                 error.what());
        return 0;
    }
    return step.intervalMs;
}

bool DtmfQueue::callEnded() const {
    return session_.state() == RtcSessionState::terminated;
}

}  // namespace ortane
