/*
 * Carries one transfer through its stages: a blind one goes from idle straight to referring, an
 * attended one passes through holding and consulting first. The owner starts it with a confirmed
 * call and then passes on what becomes of the consultation and of the transferred call. Callbacks
 * and notices are checked against stage_, so one that comes too late changes nothing. The stages
 * succeeded and failed are final: the first hangs up the transferred call, the second calls fail_
 * once.
 */
#include "tools/sip_phone/call_transferor.h"

#include <exception>
#include <utility>

#include "ortane/api/call.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/rtc_session.h"

namespace ortane::tools {

namespace {

// The Replaces that asks the target to swap the consultation for the transferred call. The
// target compares to-tag with its own tag and from-tag with ours.
std::optional<ReplacesDialog> replacesOf(const Call& consultation) {
    // Yields nothing when the consultation has no session or dialog. With our tag "a" and the
    // target's tag "b", the result has to_tag "b" and from_tag "a".
    const std::shared_ptr<RTCSession> session = consultation.rtcSession();
    const Dialog* dialog = session ? session->dialog() : nullptr;
    if (dialog == nullptr) {
        return std::nullopt;
    }
    return ReplacesDialog{.call_id = dialog->id().call_id,
                          .to_tag = dialog->id().remote_tag,
                          .from_tag = dialog->id().local_tag};
}

}  // namespace

CallTransferor::CallTransferor(std::string target, bool attended, SIPUAHelper& helper,
                               EventWriter& events, Fail fail)
    : target_(std::move(target)),
      attended_(attended),
      helper_(helper),
      events_(events),
      fail_(std::move(fail)) {}

void CallTransferor::start(const std::shared_ptr<Call>& call) {
    // One transfer per object: a second start is ignored.
    if (stage_ != Stage::idle) {
        return;
    }
    transferred_ = call;
    if (!attended_) {
        refer(std::nullopt);
        return;
    }
    stage_ = Stage::holding;
    const std::shared_ptr<RTCSession> session = call->rtcSession();
    auto held = self_.bind([](CallTransferor& self, const ReofferOutcome& outcome) {
        // The transfer may have failed while the hold was pending, for example because the call
        // ended; no consultation must be placed then.
        if (self.stage_ != Stage::holding) {
            return;
        }
        if (!outcome.ok()) {
            self.failWith("the call could not be put on hold: " + outcome.error);
            return;
        }
        self.placeConsultation();
    });
    if (!session || !session->hold(held)) {
        failWith("the call could not be put on hold at this point");
    }
}

void CallTransferor::placeConsultation() {
    // Set before the call is placed, since expectsConsultation() must already be true when the new
    // call's initiation arrives; otherwise the call would not be taken for the consultation.
    stage_ = Stage::consulting;
    bool placed = false;
    try {
        placed = helper_.call(target_, PlaceCallOptions{.voiceOnly = true});
    } catch (const std::exception&) {
        placed = false;  // the stack logged why
    }
    if (!placed) {
        failWith("the consultation call could not be placed");
    }
}

void CallTransferor::onConsultationConfirmed() {
    if (stage_ != Stage::consulting || !consultation_) {
        return;
    }
    const std::optional<ReplacesDialog> replaces = replacesOf(*consultation_);
    if (!replaces) {
        failWith("the consultation call has no dialog to replace");
        return;
    }
    refer(replaces);
}

void CallTransferor::onConsultationEnded() {
    // An end in a later stage is no failure: the target drops the consultation when the peer's new
    // call replaces it.
    if (stage_ == Stage::consulting) {
        failWith("the consultation call ended before the transfer");
    }
}

void CallTransferor::onTransferredCallEnded() {
    // After success this side hangs up the call itself, so its end is expected.
    if (stage_ != Stage::succeeded) {
        failWith("the call ended before the transfer succeeded");
    }
}

// Shared by both kinds; a blind transfer passes no Replaces. A refused request and an exception
// both become a failure with a reason.
void CallTransferor::refer(const std::optional<ReplacesDialog>& replaces) {
    stage_ = Stage::referring;
    const std::shared_ptr<RTCSession> session = transferred_->rtcSession();
    ReferOptions options;
    options.eventHandlers = referEvents();
    options.replaces = replaces;
    try {
        if (!session || !session->refer(target_, options)) {
            failWith("the call cannot be transferred at this point");
            return;
        }
    } catch (const std::exception& failure) {
        failWith(failure.what());
        return;
    }
    // An outcome may already have arrived during refer(); "refer_sent" must not be reported after
    // a final state.
    if (stage_ == Stage::referring) {
        report("refer_sent");
    }
}

// An accepted REFER only means that the peer will try. The transfer is decided later, by
// EventReferAccepted or EventReferFailed, so the events between them report without changing the
// stage.
std::shared_ptr<EventManager> CallTransferor::referEvents() {
    auto events = std::make_shared<EventManager>(helper_.logger());
    events->on<EventReferRequestSucceeded>(
        self_.bind([](CallTransferor& self, const EventReferRequestSucceeded&) {
            self.report("refer_accepted");
        }));
    events->on<EventReferRequestFailed>(
        self_.bind([](CallTransferor& self, const EventReferRequestFailed& event) {
            // Stays empty when the request failed without any response; the message then leaves
            // out the " with 603" part.
            const std::string status =
                event.response ? std::to_string(event.response->status_code.value_or(0)) : "";
            self.report("refer_refused", status);
            self.failWith("the peer refused the REFER" +
                          (status.empty() ? std::string() : " with " + status));
        }));
    events->on<EventReferTrying>(
        self_.bind([](CallTransferor& self, const EventReferTrying&) { self.report("trying"); }));
    events->on<EventReferProgress>(self_.bind(
        [](CallTransferor& self, const EventReferProgress&) { self.report("progress"); }));
    events->on<EventReferAccepted>(
        self_.bind([](CallTransferor& self, const EventReferAccepted& event) {
            self.report("succeeded", event.status_line);
            self.succeed();
        }));
    events->on<EventReferFailed>(
        self_.bind([](CallTransferor& self, const EventReferFailed& event) {
            self.report("failed", event.status_line);
            self.failWith("the transfer target did not take the call: " + event.status_line);
        }));
    return events;
}

void CallTransferor::report(std::string_view state, std::string_view statusLine) {
    PhoneEvent event(PhoneEventKind::transfer);
    event.text("role", "transferor")
        .text("kind", attended_ ? "attended" : "blind")
        .text("target", target_)
        .text("state", state);
    if (!statusLine.empty()) {
        event.text("status_line", statusLine);
    }
    events_.write(event);
}

void CallTransferor::succeed() {
    if (stage_ != Stage::referring) {
        return;
    }
    // Set before the hangup, because the call's end leads to onTransferredCallEnded, which would
    // otherwise report a failure.
    stage_ = Stage::succeeded;
    transferred_->hangup();
}

// The first reason wins, and a failure after success is dropped. Reasons are given without a full
// stop, which is added here.
void CallTransferor::failWith(std::string reason) {
    if (stage_ == Stage::failed || stage_ == Stage::succeeded) {
        return;
    }
    stage_ = Stage::failed;
    fail_("The transfer to " + target_ + " failed: " + reason + ".");
}

}  // namespace ortane::tools
