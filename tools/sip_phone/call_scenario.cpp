#include "tools/sip_phone/call_scenario.h"

#include <exception>
#include <utility>

#include "ortane/call.h"
#include "ortane/media/peer_connection.h"
#include "ortane/rtc_session/rtc_session.h"
#include "ortane/timers.h"

namespace ortane::tools {

namespace {

// "local" for "Originator.local".
std::string_view bareName(std::string_view enumText) {
    return enumText.substr(enumText.find('.') + 1);
}

void addCause(PhoneEvent& event, const CallState& state) {
    if (state.originator) {
        event.text("originator", bareName(toString(*state.originator)));
    }
    if (!state.cause) {
        return;
    }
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

struct PacketCounts {
    std::int64_t received = 0;
    std::int64_t sent = 0;
};

PacketCounts countPackets(const StatsReportList& reports) {
    PacketCounts counts;
    for (const StatsReport& report : reports) {
        if (report.type == "inbound-rtp") {
            counts.received +=
                static_cast<std::int64_t>(report.number("packetsReceived").value_or(0));
        } else if (report.type == "outbound-rtp") {
            counts.sent += static_cast<std::int64_t>(report.number("packetsSent").value_or(0));
        }
    }
    return counts;
}

}  // namespace

CallScenario::CallScenario(const SipPhoneOptions& options, SIPUAHelper& helper, EventWriter& events,
                           EventLoop& loop, Finish finish)
    : options_(options),
      helper_(helper),
      events_(events),
      timers_(loop),
      finish_(std::move(finish)) {}

void CallScenario::start() {
    if (!options_.callTarget) {
        return;
    }
    if (!helper_.call(*options_.callTarget, PlaceCallOptions{.voiceOnly = true})) {
        finish_(SipPhoneExitCode::failed,
                "The call to " + *options_.callTarget + " could not be placed.");
    }
}

void CallScenario::onCallState(const std::shared_ptr<Call>& call, const CallState& state) {
    if (state.state == CallStateEnum::CALL_INITIATION) {
        onNewCall(call);
        return;
    }
    if (call != call_) {
        return;
    }
    listenForDtmf();
    switch (state.state) {
        case CallStateEnum::PROGRESS: {
            PhoneEvent event(PhoneEventKind::progress);
            addCause(event, state);
            events_.write(event);
            return;
        }
        case CallStateEnum::CONFIRMED:
            onConfirmed();
            return;
        // The counts at both ends of a hold show what it stopped.
        case CallStateEnum::HOLD: {
            PhoneEvent event(PhoneEventKind::held);
            addCause(event, state);
            events_.write(event);
            reportMedia();
            return;
        }
        case CallStateEnum::UNHOLD:
            events_.write(PhoneEvent(PhoneEventKind::resumed));
            reportMedia();
            return;
        case CallStateEnum::ENDED:
        case CallStateEnum::FAILED:
            onEnded(state);
            return;
        default:
            return;
    }
}

void CallScenario::onNewCall(const std::shared_ptr<Call>& call) {
    if (call->direction() == Direction::outgoing) {
        if (!call_) {
            call_ = call;
        }
        return;
    }
    PhoneEvent incoming(PhoneEventKind::incoming);
    incoming.text("from", call->remote_identity());
    if (const std::string name = call->remote_display_name(); !name.empty()) {
        incoming.text("display_name", name);
    }
    if (!options_.answer || call_) {
        // Not expecting a call, or busy with one.
        incoming.flag("answered", false);
        events_.write(incoming);
        TerminateOptions busy;
        busy.status_code = 486;
        call->hangup(busy);
        return;
    }
    incoming.flag("answered", true);
    events_.write(incoming);
    call_ = call;
    try {
        call->answer(helper_.buildCallOptions(true));
    } catch (const std::exception& failure) {
        finish_(SipPhoneExitCode::failed,
                std::string("The call could not be answered: ") + failure.what());
    }
}

void CallScenario::onConfirmed() {
    confirmed_ = true;
    events_.write(PhoneEvent(PhoneEventKind::confirmed)
                      .text("direction", bareName(toString(call_->direction())))
                      .text("remote", call_->remote_identity()));
    if (!sendDtmf()) {
        return;
    }
    mediaTimer_ = timers_.startTimer(std::chrono::milliseconds(kMediaIntervalMs), true,
                                     self_.bind([](CallScenario& self) { self.reportMedia(); }));
    if (options_.holdAfter) {
        setTimeout(timers_, self_.bind([](CallScenario& self) { self.holdOrResume(true); }),
                   options_.holdAfter->count());
        setTimeout(timers_, self_.bind([](CallScenario& self) { self.holdOrResume(false); }),
                   options_.resumeAfter->count());
    }
    if (options_.hangupAfter) {
        setTimeout(timers_, self_.bind([](CallScenario& self) {
            self.reportMedia(self.self_.bind([](CallScenario& again) { again.hangUp(); }));
        }),
                   options_.hangupAfter->count());
    }
}

void CallScenario::listenForDtmf() {
    PeerConnection* connection = call_->peerConnection();
    if (connection == nullptr || connection == dtmfListened_) {
        return;
    }
    dtmfListened_ = connection;
    connection->setTelephoneEventHandler(self_.bind([](CallScenario& self, char tone) {
        if (!self.ended_) {
            self.events_.write(PhoneEvent(PhoneEventKind::dtmf)
                                   .text("direction", "received")
                                   .text("digit", std::string(1, tone)));
        }
    }));
}

bool CallScenario::sendDtmf() {
    if (!options_.dtmfDigits) {
        return true;
    }
    try {
        call_->sendDTMF(*options_.dtmfDigits);
    } catch (const std::exception& failure) {
        finish_(SipPhoneExitCode::failed,
                std::string("The DTMF digits could not be sent: ") + failure.what());
        return false;
    }
    for (const char digit : *options_.dtmfDigits) {
        events_.write(PhoneEvent(PhoneEventKind::dtmf)
                          .text("direction", "sent")
                          .text("digit", std::string(1, digit)));
    }
    return true;
}

void CallScenario::holdOrResume(bool hold) {
    if (ended_) {
        return;
    }
    const std::shared_ptr<RTCSession> session = call_->rtcSession();
    const char* what = hold ? "hold" : "resume";
    auto done = self_.bind([what](CallScenario& self, const ReofferOutcome& outcome) {
        if (!outcome.ok() && !self.ended_) {
            self.finish_(SipPhoneExitCode::failed,
                         std::string("The ") + what + " offer did not succeed: " + outcome.error);
        }
    });
    const bool sent = session && (hold ? session->hold(done) : session->unhold(done));
    if (!sent) {
        finish_(SipPhoneExitCode::failed,
                std::string("The call could not be put on ") + what + " at this point.");
    }
}

void CallScenario::reportMedia(std::function<void()> then) {
    PeerConnection* connection = ended_ ? nullptr : call_->peerConnection();
    if (connection == nullptr) {
        if (then) {
            then();
        }
        return;
    }
    connection->getStats(self_.bind(
        [then = std::move(then)](CallScenario& self, MediaResult<StatsReportList> result) {
            if (result.ok() && !self.ended_) {
                const PacketCounts counts = countPackets(result.value());
                self.events_.write(PhoneEvent(PhoneEventKind::media)
                                       .number("packets_received", counts.received)
                                       .number("packets_sent", counts.sent));
            }
            if (then) {
                then();
            }
        }));
}

void CallScenario::hangUp() {
    if (call_ && !ended_) {
        call_->hangup();
    }
}

void CallScenario::onEnded(const CallState& state) {
    ended_ = true;
    timers_.cancelTimer(mediaTimer_);
    PhoneEvent event(PhoneEventKind::ended);
    event.flag("failed", state.state == CallStateEnum::FAILED);
    addCause(event, state);
    events_.write(event);
    if (confirmed_ && state.state == CallStateEnum::ENDED) {
        finish_(SipPhoneExitCode::completed, std::nullopt);
        return;
    }
    const std::string cause = state.cause ? state.cause->cause.value_or("") : "";
    finish_(SipPhoneExitCode::failed, "The call ended before it was established: " + cause + ".");
}

}  // namespace ortane::tools
