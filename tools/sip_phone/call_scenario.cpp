/*
 * Turns the state changes of a run's calls into written events and timed actions, and decides when
 * and how the run finishes. A state change enters through onCallState: an initiation gives the
 * call a FollowedCall record with a role, and later states look that record up and act on it. The
 * role picks the steps after confirmation: "call" gets digits, hold, transfer and unregistering,
 * while "consultation" moves the transferor on. Timers and media callbacks are bound through self_
 * and share the record, so they test `ended` before they act on a call. A call's end passes
 * through onEnded, which marks the record first and then asks whether the run is over.
 */
#include "tools/sip_phone/call_scenario.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "lib/core/media/gst_peer_connection.h"
#include "ortane/api/call.h"
#include "ortane/base/timers.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/rtc_session.h"
#include "ortane/ua/registrator.h"

namespace ortane::tools {

namespace {

// "local" for "Originator.local".
std::string_view bareName(std::string_view enumText) {
    // Text without a dot comes back whole: find() gives npos, and npos + 1 wraps to 0.
    return enumText.substr(enumText.find('.') + 1);
}

// Adds only what the state carries, so a missing field in the event means the stack gave no value.
// The originator is written even when there is no cause.
void addCause(PhoneEvent& event, const CallState& state) {
    if (state.originator) {
        event.text("originator", bareName(toString(*state.originator)));
    }
    if (!state.cause) {
        return;
    }
    // A status of 0 is treated like no status and left out.
    if (state.cause->status_code && *state.cause->status_code != 0) {
        event.number("status", *state.cause->status_code);
    }
    if (state.cause->reason_phrase && !state.cause->reason_phrase->empty()) {
        event.text("reason", *state.cause->reason_phrase);
    }
    if (state.cause->cause) {
        event.text("cause", *state.cause->cause);
    }
}

// What was sent and received; of the received stream, the packets the jitter buffer gave up
// waiting for (lost: the decoder conceals each) and those that came after that and were dropped
// (discarded).
struct PacketCounts {
    std::int64_t received = 0;
    std::int64_t sent = 0;
    std::int64_t lost = 0;
    std::int64_t discarded = 0;
};

// A statistic the report lacks counts as 0, so it leaves the sums in countPackets unchanged.
std::int64_t count(const StatsReport& report, const std::string& key) {
    return static_cast<std::int64_t>(report.number(key).value_or(0));
}

// Adds up all streams of a connection: two inbound reports with 100 and 50 packets give received =
// 150. Lost and discarded come from inbound reports alone, and other report types are skipped.
PacketCounts countPackets(const StatsReportList& reports) {
    PacketCounts counts;
    for (const StatsReport& report : reports) {
        if (report.type == "inbound-rtp") {
            counts.received += count(report, "packetsReceived");
            counts.lost += count(report, "packetsLost");
            counts.discarded += count(report, "packetsDiscarded");
        } else if (report.type == "outbound-rtp") {
            counts.sent += count(report, "packetsSent");
        }
    }
    return counts;
}

}  // namespace

// The options, helper and event writer are kept as references and must outlive the scenario. The
// transferor's failure callback may hold a plain `this` because the scenario owns the transferor.
CallScenario::CallScenario(const SipPhoneOptions& options, SIPUAHelper& helper, EventWriter& events,
                           EventLoop& loop, Finish finish)
    : options_(options),
      helper_(helper),
      events_(events),
      timers_(loop),
      finish_(std::move(finish)) {
    const bool attended = options_.attendedTransferTarget.has_value();
    // When both targets are set, the attended one wins. Without either, transferor_ stays null,
    // which the other methods read as "no transfer asked for".
    if (options_.transferTarget || attended) {
        transferor_ = std::make_unique<CallTransferor>(
            attended ? *options_.attendedTransferTarget : *options_.transferTarget, attended,
            helper_, events_,
            [this](std::string error) { finish_(SipPhoneExitCode::failed, std::move(error)); });
    }
}

void CallScenario::start() {
    if (!options_.callTarget) {
        return;
    }
    if (options_.callAfter) {
        // The false makes this a single shot; the repeating timers further down pass true.
        timers_.startTimer(*options_.callAfter, false,
                           self_.bind([](CallScenario& self) { self.placeCall(); }));
        return;
    }
    placeCall();
}

// Needs options_.callTarget, which start() has checked. No record is made here: the call gets its
// role when its CALL_INITIATION reaches onOutgoingCall. A false result and an exception both end
// the run as failed.
void CallScenario::placeCall() {
    bool placed = false;
    try {
        placed = helper_.call(*options_.callTarget, PlaceCallOptions{.voiceOnly = true});
    } catch (const std::exception&) {
        placed = false;  // the stack logged why
    }
    if (!placed) {
        finish_(SipPhoneExitCode::failed,
                "The call to " + *options_.callTarget + " could not be placed.");
    }
}

// Compares by pointer identity. Null means the run does not follow the call, for example an
// incoming one it turned away as busy.
CallScenario::Followed CallScenario::find(const std::shared_ptr<Call>& call) const {
    for (const Followed& followed : calls_) {
        if (followed->call == call) {
            return followed;
        }
    }
    return nullptr;
}

// Records are appended and never removed, so calls_.empty() means that no call has been followed
// so far, not that none is live.
CallScenario::Followed CallScenario::follow(const std::shared_ptr<Call>& call, std::string role) {
    auto followed = std::make_shared<FollowedCall>();
    followed->call = call;
    followed->role = std::move(role);
    calls_.push_back(followed);
    return followed;
}

bool CallScenario::hasLiveCall() const {
    return std::ranges::any_of(calls_, [](const Followed& followed) { return !followed->ended; });
}

PhoneEvent CallScenario::callEvent(PhoneEventKind kind, const FollowedCall& followed) const {
    PhoneEvent event(kind);
    event.text("call", followed.role);
    return event;
}

void CallScenario::onCallState(const std::shared_ptr<Call>& call, const CallState& state) {
    // Handled before the lookup, since a new call has no record yet.
    if (state.state == CallStateEnum::CALL_INITIATION) {
        onNewCall(call);
        return;
    }
    const Followed followed = find(call);
    // States that come after the end are dropped, so onEnded runs at most once for a call.
    if (!followed || followed->ended) {
        return;
    }
    // Tried on each state because the connection may not exist at the first one; a connection
    // already watched is left alone.
    watchConnection(followed);
    switch (state.state) {
        case CallStateEnum::PROGRESS: {
            PhoneEvent event = callEvent(PhoneEventKind::progress, *followed);
            addCause(event, state);
            events_.write(event);
            return;
        }
        case CallStateEnum::CONFIRMED:
            onConfirmed(followed);
            return;
        // The counts at both ends of a hold show what it stopped.
        case CallStateEnum::HOLD: {
            PhoneEvent event = callEvent(PhoneEventKind::held, *followed);
            addCause(event, state);
            events_.write(event);
            reportMedia(followed);
            return;
        }
        case CallStateEnum::UNHOLD:
            events_.write(callEvent(PhoneEventKind::resumed, *followed));
            reportMedia(followed);
            return;
        case CallStateEnum::REFER:
            onReferred(followed);
            return;
        case CallStateEnum::ENDED:
        case CallStateEnum::FAILED:
            onEnded(followed, state);
            return;
        default:
            return;
    }
}

void CallScenario::onNewCall(const std::shared_ptr<Call>& call) {
    if (call->direction() == Direction::outgoing) {
        onOutgoingCall(call);
    } else {
        onIncomingCall(call);
    }
}

// The order of the tests matters. The consultation comes first and stops being expected once it is
// handed to the transferor. A referral is used up by one call, and only the first followed call of
// the run can be the "call". An outgoing call that matches none of these is not followed.
void CallScenario::onOutgoingCall(const std::shared_ptr<Call>& call) {
    if (transferor_ && transferor_->expectsConsultation()) {
        follow(call, "consultation");
        transferor_->onConsultationPlaced(call);
    } else if (referred_) {
        referred_ = false;
        follow(call, "transferred");
    } else if (calls_.empty() && options_.callTarget) {
        follow(call, "call");
    }
}

void CallScenario::onIncomingCall(const std::shared_ptr<Call>& call) {
    // The user agent lets an INVITE with Replaces through only for a confirmed call of ours.
    const std::shared_ptr<RTCSession> session = call->rtcSession();
    const bool replacing = session && session->incomingInvite() &&
                           session->incomingInvite()->hasHeader("Replaces") && hasLiveCall();
    PhoneEvent incoming(PhoneEventKind::incoming);
    incoming.text("from", call->remote_identity());
    if (const std::string name = call->remote_display_name(); !name.empty()) {
        incoming.text("display_name", name);
    }
    if (replacing) {
        incoming.flag("replaces", true);
    }
    if (options_.bridge) {
        // Incremented before use, so the first leg is "leg-1", the name onEnded looks for to
        // recognise the host.
        const std::string leg = "leg-" + std::to_string(++bridgeLegs_);
        incoming.flag("answered", true).text("call", leg);
        events_.write(incoming);
        answer(call, leg);
        return;
    }
    // A replacing call is taken even without --answer and while another call is up, since it
    // stands in for that call. An ordinary one is taken only as the first followed call.
    if (!replacing && (!options_.answer || !calls_.empty())) {
        // Not expecting a call, or busy with one.
        incoming.flag("answered", false);
        events_.write(incoming);
        TerminateOptions busy;
        // 486 is SIP's "Busy Here". The call was never given to follow(), so its later states are
        // ignored and cannot count as a failure of the run.
        busy.status_code = 486;
        call->hangup(busy);
        return;
    }
    incoming.flag("answered", true);
    events_.write(incoming);
    answer(call, replacing ? "replacing" : "call");
}

void CallScenario::answer(const std::shared_ptr<Call>& call, std::string role) {
    // The record must exist before answer() runs, or a state raised during that call would find
    // nothing and be lost.
    follow(call, std::move(role));
    try {
        call->answer(helper_.buildCallOptions(true));
    } catch (const std::exception& failure) {
        finish_(SipPhoneExitCode::failed,
                std::string("The call could not be answered: ") + failure.what());
    }
}

// Starts the periodic media report, then the steps that belong to the role. The consultation
// returns early, so hangupAfter does not touch it.
void CallScenario::onConfirmed(const Followed& followed) {
    followed->confirmed = true;
    events_.write(callEvent(PhoneEventKind::confirmed, *followed)
                      .text("direction", bareName(toString(followed->call->direction())))
                      .text("remote", followed->call->remote_identity()));
    // Repeats until onEnded cancels it. The callback shares ownership of the record, so the record
    // stays valid for as long as the timer exists.
    followed->mediaTimer = timers_.startTimer(
        std::chrono::milliseconds(kMediaIntervalMs), true,
        self_.bind([followed](CallScenario& self) { self.reportMedia(followed); }));
    if (followed->role == "call") {
        startCallSteps(followed);
    } else if (followed->role == "consultation") {
        // A word with the target before the peer is handed over.
        reportMediaLater(followed, kTransferDelayMs,
                         [](CallScenario& self) { self.transferor_->onConsultationConfirmed(); });
        return;
    }
    if (options_.hangupAfter) {
        reportMediaLater(followed, options_.hangupAfter->count(),
                         [followed](CallScenario&) { followed->call->hangup(); });
    }
}

// All delays count from the confirmation, not from one another: with holdAfter at 2000 ms and
// resumeAfter at 5000 ms the call is held for about 3000 ms. resumeAfter is read whenever
// holdAfter is set, so the options must carry both.
void CallScenario::startCallSteps(const Followed& followed) {
    // A refusal has already finished the run as failed, so no further step is scheduled.
    if (!sendDtmf(*followed)) {
        return;
    }
    if (options_.holdAfter) {
        setTimeout(timers_, self_.bind([followed](CallScenario& self) {
            self.holdOrResume(followed, true);
        }),
                   options_.holdAfter->count());
        setTimeout(timers_, self_.bind([followed](CallScenario& self) {
            self.holdOrResume(followed, false);
        }),
                   options_.resumeAfter->count());
    }
    if (transferor_) {
        reportMediaLater(followed, kTransferDelayMs, [followed](CallScenario& self) {
            self.transferor_->start(followed->call);
        });
    }
    if (options_.unregisterAfter) {
        setTimeout(timers_, self_.bind([](CallScenario& self) { self.removeRegistration(); }),
                   options_.unregisterAfter->count());
    }
}

void CallScenario::removeRegistration() {
    // The phone reports the removal as `unregistered`; a removal that fails leaves the run to
    // the scenario's own checks.
    helper_.unregister([](UnregisterOutcome) {});
}

void CallScenario::onReferred(const Followed& followed) {
    // Stays set until onOutgoingCall sees the call the stack places for this referral and labels
    // it "transferred".
    referred_ = true;
    events_.write(callEvent(PhoneEventKind::transfer, *followed)
                      .text("role", "transferee")
                      .text("state", "referred"));
}

void CallScenario::watchConnection(const Followed& followed) {
    PeerConnection* connection = followed->call->peerConnection();
    // Comparing with the last watched connection keeps the handler and the poll from being set up
    // again on every state change.
    if (connection == nullptr || connection == followed->watched) {
        return;
    }
    followed->watched = connection;
    connection->setTelephoneEventHandler(self_.bind([followed](CallScenario& self, char tone) {
        if (!followed->ended) {
            self.events_.write(self.callEvent(PhoneEventKind::dtmf, *followed)
                                   .text("direction", "received")
                                   .text("digit", std::string(1, tone)));
        }
    }));
    // If the call got a different connection, the poll for the old one may still be running;
    // cancelling it keeps one poll per call.
    timers_.cancelTimer(followed->firstAudioTimer);
    followed->firstAudioTimer = timers_.startTimer(
        std::chrono::milliseconds(kFirstAudioCheckMs), true,
        self_.bind([followed](CallScenario& self) { self.checkFirstAudio(followed); }));
}

// Polled until the decoder has delivered something, then stops itself, so first_audio is written
// once per watched connection. The buffer count is the one at the time of the poll and may be
// above 1.
void CallScenario::checkFirstAudio(const Followed& followed) {
    const auto* connection =
        dynamic_cast<const nembra::GstPeerConnection*>(followed->call->peerConnection());
    // The cast also gives null for a connection of another type, which has no decoded buffer count
    // to read here, so polling ends.
    if (followed->ended || connection == nullptr) {
        timers_.cancelTimer(followed->firstAudioTimer);
        return;
    }
    if (const std::uint64_t decoded = connection->decodedAudioBuffers(); decoded > 0) {
        timers_.cancelTimer(followed->firstAudioTimer);
        events_.write(callEvent(PhoneEventKind::media, *followed)
                          .flag("first_audio", true)
                          .number("decoded_buffers", static_cast<std::int64_t>(decoded)));
    }
}

// Hands over the whole string at once and then writes one event per digit: "12#" gives three
// events. They are written when the call has taken the digits, not when each tone goes out.
bool CallScenario::sendDtmf(const FollowedCall& followed) {
    if (!options_.dtmfDigits) {
        return true;
    }
    try {
        followed.call->sendDTMF(*options_.dtmfDigits);
    } catch (const std::exception& failure) {
        finish_(SipPhoneExitCode::failed,
                std::string("The DTMF digits could not be sent: ") + failure.what());
        return false;
    }
    for (const char digit : *options_.dtmfDigits) {
        events_.write(callEvent(PhoneEventKind::dtmf, followed)
                          .text("direction", "sent")
                          .text("digit", std::string(1, digit)));
    }
    return true;
}

// Failure can show at two moments: at once, when the session does not take the request, or later
// through `done`, when the re-offer fails. Either one ends the run as failed.
void CallScenario::holdOrResume(const Followed& followed, bool hold) {
    if (followed->ended) {
        return;
    }
    const std::shared_ptr<RTCSession> session = followed->call->rtcSession();
    const char* what = hold ? "hold" : "resume";
    auto done = self_.bind([what, followed](CallScenario& self, const ReofferOutcome& outcome) {
        // A re-offer that fails because the call ended meanwhile is ignored; onEnded judges that
        // call.
        if (!outcome.ok() && !followed->ended) {
            self.finish_(SipPhoneExitCode::failed,
                         std::string("The ") + what + " offer did not succeed: " + outcome.error);
        }
    });
    // A call without a session counts as not sent.
    const bool sent = session && (hold ? session->hold(done) : session->unhold(done));
    if (!sent) {
        finish_(SipPhoneExitCode::failed,
                std::string("The call could not be put on ") + what + " at this point.");
    }
}

// `then` runs whether or not an event was written, also without a connection or when the
// statistics fail, so a step waiting on the report is not held up by missing figures.
void CallScenario::reportMedia(const Followed& followed, std::function<void()> then) {
    PeerConnection* connection = followed->ended ? nullptr : followed->call->peerConnection();
    if (connection == nullptr) {
        if (then) {
            then();
        }
        return;
    }
    connection->getStats(self_.bind([followed, then = std::move(then)](
                                        CallScenario& self, MediaResult<StatsReportList> result) {
        // The statistics arrive by callback, so the call may have ended since they were asked for;
        // no media event then follows its `ended` event.
        if (result.ok() && !followed->ended) {
            const PacketCounts counts = countPackets(result.value());
            self.events_.write(self.callEvent(PhoneEventKind::media, *followed)
                                   .number("packets_received", counts.received)
                                   .number("packets_sent", counts.sent)
                                   .number("packets_lost", counts.lost)
                                   .number("packets_discarded", counts.discarded));
        }
        if (then) {
            then();
        }
    }));
}

// The order is delay, statistics, step, so the log shows the packet counts just before a hangup or
// transfer changes them.
void CallScenario::reportMediaLater(const Followed& followed, std::int64_t delayMs,
                                    std::function<void(CallScenario&)> step) {
    setTimeout(timers_, self_.bind([followed, step = std::move(step)](CallScenario& self) {
        self.reportMedia(followed, self.self_.bind([followed, step](CallScenario& again) {
            // Tested after the statistics and not only when the timer fires, since the call can
            // end between the two.
            if (!followed->ended) {
                step(again);
            }
        }));
    }),
               delayMs);
}

void CallScenario::hangUp() {
    for (const Followed& followed : calls_) {
        if (!followed->ended) {
            followed->call->hangup();
        }
    }
}

// Runs in a fixed order: mark the record, write the event, note a failure, tell the transferor,
// then check for the end of the run.
void CallScenario::onEnded(const Followed& followed, const CallState& state) {
    // Set first, so that hangUp(), hasLiveCall() and pending callbacks already see this call as
    // over.
    followed->ended = true;
    timers_.cancelTimer(followed->mediaTimer);
    timers_.cancelTimer(followed->firstAudioTimer);
    PhoneEvent event = callEvent(PhoneEventKind::ended, *followed);
    event.flag("failed", state.state == CallStateEnum::FAILED);
    addCause(event, state);
    events_.write(event);
    // Both conditions are needed: a call that was confirmed but ends as FAILED still counts as a
    // failure. Only the first failure is kept.
    const bool established = followed->confirmed && state.state == CallStateEnum::ENDED;
    if (!established && !failure_) {
        const std::string cause = state.cause ? state.cause->cause.value_or("") : "";
        // The role is named unless it is the run's own call: "leg-2" gives "The leg-2 call
        // ended...", "call" gives "The call ended...".
        failure_ = "The " + (followed->role == "call" ? std::string() : followed->role + " ") +
                   "call ended before it was established: " + cause + ".";
    }
    if (options_.bridge && followed->role == "leg-1") {
        // The host left the conference.
        hangUp();
    }
    // Comes before the final check, because the transferor may report a failure here, which
    // finishes the run.
    if (transferor_ && followed->role == "consultation") {
        transferor_->onConsultationEnded();
    } else if (transferor_ && followed->role == "call") {
        transferor_->onTransferredCallEnded();
    }
    finishWhenNoCallIsLeft();
}

void CallScenario::finishWhenNoCallIsLeft() {
    // With a transfer that has not succeeded this stays silent: the transferor reports its failure
    // through its own callback, which calls finish_ with the reason.
    if (hasLiveCall() || (transferor_ && !transferor_->succeeded())) {
        return;
    }
    // A failure noted earlier outweighs calls that went well afterwards.
    if (failure_) {
        finish_(SipPhoneExitCode::failed, *failure_);
        return;
    }
    finish_(SipPhoneExitCode::completed, std::nullopt);
}

}  // namespace ortane::tools
