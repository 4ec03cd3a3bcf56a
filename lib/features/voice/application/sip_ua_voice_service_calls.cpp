/*
 * Places, answers, tracks and ends SIP calls, and turns the stack's events into the call snapshots
 * that listeners see. An outgoing call gets an attempt number in makeCall, startOutboundSession
 * opens the microphone and tags the call with that number, and adoptSession compares the tag with
 * the attempts still pending before it accepts the session. After that, callStateChanged routes
 * events to the bridge code, the conference code or applyLegEvent, which updates a leg through
 * updateLegCall or closes it. User actions such as hangup and toggleMute ask the stack to act, and
 * the snapshots follow when its events arrive. Attempts, leg pointers and generation counters are
 * shared, so a coroutine must check them again after every co_await.
 */
#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/features/auth/domain/name_initials.h"
#include "lib/features/voice/application/media_engine_tasks.h"
#include "lib/features/voice/application/ortane_media_stream_handle.h"
#include "lib/features/voice/application/sip_call_termination.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "lib/features/voice/application/stack_member_name.h"
#include "lib/features/voice/application/voice_destination.h"

namespace nembra {

namespace {

// Turns blank text into an empty optional so that value_or chains in snapshotFor move on to the
// next candidate. For example, "  Ann " gives "Ann", while "   " gives nothing.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (text && !text->trimmed().isEmpty()) {
        return text->trimmed();
    }
    return std::nullopt;
}

bool isEnd(ortane::CallStateEnum state) {
    return state == ortane::CallStateEnum::ENDED || state == ortane::CallStateEnum::FAILED;
}

QString originatorName(const std::optional<ortane::Originator>& originator) {
    return originator ? stackMemberName(*originator) : QString();
}

// Shown in place of the stack's own cause text when the local media or the placement failed, since
// the user can act on microphone and device problems.
const QString kStartFailure =
    QStringLiteral("The call could not be started. Check microphone permission and audio devices.");

}  // namespace

// --- Readiness and attempts

bool SipUaVoiceService::phoneReady() const {
    // All four conditions are needed: a usable connection in the published state does not by
    // itself prove that the helper has a user agent and that this agent is registered.
    return credentials_ && state_.connectionUsable() && helper_->hasUserAgent() &&
           helper_->userAgentRegistered();
}

bool SipUaVoiceService::outboundAttemptPending() const {
    return pendingOutboundAttempt_ || pendingConsultAttempt_ || pendingBridgeAttempt_;
}

// An empty optional never equals a number, so an attempt counts as pending only while one of the
// three slots holds exactly that number. Clearing or replacing the slot is therefore enough to
// cancel an attempt that is waiting in a coroutine.
bool SipUaVoiceService::isPendingAttempt(std::int64_t attempt) const {
    return pendingOutboundAttempt_ == attempt || pendingConsultAttempt_ == attempt ||
           pendingBridgeAttempt_ == attempt;
}

// A destination that already has an '@' is kept as it is. Otherwise the account realm is appended:
// "204" with realm "office" becomes "204@office". Without credentials the bare destination is
// returned.
QString SipUaVoiceService::targetFor(const QString& destination) const {
    if (destination.contains(u'@') || !credentials_) {
        return destination;
    }
    return destination + u'@' + credentials_->realm();
}

// --- Outgoing calls

QCoro::Task<bool> SipUaVoiceService::makeCall(QString destination, std::optional<QString> name,
                                              bool /*video: calls are audio only*/) {
    LifetimeGuard life = lifetime_.guard();
    // Both refusals come before any pending field is written, so a rejected request cannot disturb
    // the name, number or attempt of a call that is already being placed.
    if (!phoneReady()) {
        publish({.error = u"The softphone is not registered."_qs});
        co_return false;
    }
    if (activeCall_ || pendingOutboundAttempt_) {
        publish({.error = u"Another call is already in progress."_qs});
        co_return false;
    }
    const QString number = normalizeDestination(destination);
    const QString target = targetFor(number);
    const std::int64_t attempt = nextAttempt();
    // The slot is filled before the first suspension. A second makeCall that arrives while the
    // microphone is opening then meets the pending attempt and is refused. The name and number
    // wait here for snapshotFor, which needs them when the session is adopted.
    pendingOutboundAttempt_ = attempt;
    pendingName_ = name;
    pendingNumber_ = number;
    publish({.clearError = true});

    const auto clearPending = [this] {
        pendingOutboundAttempt_.reset();
        pendingName_.reset();
        pendingNumber_.reset();
    };
    try {
        const bool started = co_await startOutboundSession(target, attempt);
        // The generation differs from the attempt once invalidatePendingCalls or a newer attempt
        // has moved it on. The pending fields then no longer belong to this coroutine, so it
        // leaves them alone and reports no error. The life check comes first because the members
        // must not be read after the service is gone.
        if (!life || outboundGeneration_ != attempt || destroying_) {
            co_return false;
        }
        if (!started) {
            clearPending();
            publish({.error = u"The call could not be started."_qs});
        }
        co_return started;
    } catch (const std::exception& failure) {
        if (!life) {
            co_return false;
        }
        logFailure(LogSeverity::error, LogSource::sip, u"ortane_voice_service.makeCall"_qs,
                   failure);
        // The failure is logged in either case, but it is shown to the user only when this attempt
        // is still the current one. An error from a cancelled attempt would otherwise appear over
        // whatever replaced it.
        if (outboundGeneration_ == attempt && !destroying_) {
            clearPending();
            publish({.error = u"The call could not be started: "_qs +
                              QString::fromUtf8(failure.what())});
        }
        co_return false;
    }
}

// Opens the microphone and asks the helper to place the call, for a plain call as well as for the
// bridge. It returns false when the attempt was cancelled, the connection was lost or the stack
// declined. It throws when the microphone fails, or when the stack throws before a session exists
// and the attempt is not the bridge's.
QCoro::Task<bool> SipUaVoiceService::startOutboundSession(QString target, std::int64_t attempt) {
    LifetimeGuard life = lifetime_.guard();
    const auto sessionReady = [this] { return state_.connectionUsable(); };
    if (!sessionReady()) {
        co_return false;
    }
    auto stream = co_await captureMicrophone(media_, audioConstraints());
    // Everything checked before the capture may have changed while it was suspended. The stream is
    // not in outboundMedia_ yet, so no cleanup elsewhere can find it and its tracks must be
    // stopped here, or the microphone would stay open.
    if (!life || destroying_ || disposed_ || !isPendingAttempt(attempt) || !sessionReady()) {
        stopTracks(*stream);
        co_return false;
    }
    // Registered before the call is placed, so that every later failure path can release the
    // stream by attempt number alone.
    outboundMedia_[attempt] = stream;

    ortane::PlaceCallOptions options;
    options.voiceOnly = true;
    options.mediaStream = stream;
    options.customOptions = [attempt](ortane::CallOptions& callOptions) {
        callOptions.audioOnly = true;
        // This tag links the stack's session to the request behind it. adoptSession reads it back
        // through appAttempt() and hangs up an outgoing session whose number is missing or no
        // longer pending.
        callOptions.data.appAttempt = attempt;
        callOptions.data.video = false;
        callOptions.mediaConstraints = ortane::MediaConstraints{.audio = true, .video = {}};
    };
    bool placed = false;
    try {
        placed = helper_->call(target.toStdString(), std::move(options));
    } catch (...) {
        const std::exception_ptr refused = std::current_exception();
        const auto carries = [attempt](const CallPtr& call) {
            return call && call->appAttempt() == attempt;
        };
        // The stack can throw after it has already announced the session. If a leg carries this
        // attempt, that leg has to be closed as well, so the error goes to outboundPlacementFailed
        // instead of the caller. A pending bridge attempt takes the same route because the
        // conference waiter must be answered.
        const bool sessionExists =
            carries(primaryCall_) || carries(consultCall_) || carries(bridgeCall_);
        if (!sessionExists && pendingBridgeAttempt_ != attempt) {
            // Refused before any session existed (an invalid target): the caller shows why.
            releaseOutboundMedia(attempt);
            std::rethrow_exception(refused);
        }
        outboundPlacementFailed(attempt, refused);
        co_return false;
    }
    if (!placed) {
        releaseOutboundMedia(attempt);
    }
    co_return placed;
}

// Cleans up after a placement that threw, choosing the cleanup by where the attempt number is
// found: bridge, consult leg, primary leg, or an attempt not yet adopted. The microphone is
// released before the disposal check, so it is freed even while the service shuts down.
void SipUaVoiceService::outboundPlacementFailed(std::int64_t attempt,
                                                const std::exception_ptr& error) {
    logFailure(LogSeverity::error, LogSource::webrtc, u"outboundMedia"_qs, error);
    releaseOutboundMedia(attempt);
    if (disposed_ || destroying_) {
        return;
    }
    if ((bridgeCall_ && bridgeCall_->appAttempt() == attempt) || pendingBridgeAttempt_ == attempt) {
        abandonConferenceBridge();
    } else if (consultCall_ && consultCall_->appAttempt() == attempt) {
        const CallPtr call = consultCall_;
        hangupCall(call, u"The failed consult could not be ended"_qs);
        // The hangup may already have led to an end event that finished this leg. Both the pointer
        // and the snapshot are checked so that the leg is not finished a second time.
        if (consultCall_ == call && state_.consultCall()) {
            finishConsultCall(kStartFailure, true);
        }
    } else if (primaryCall_ && primaryCall_->appAttempt() == attempt) {
        const CallPtr call = primaryCall_;
        hangupCall(call, u"The failed call could not be ended"_qs);
        // The same guard as for the consult leg: without it, a call already closed by its end
        // event would be reported as completed twice.
        if (primaryCall_ == call && state_.primaryCall()) {
            finishCall(*state_.primaryCall(), kStartFailure, true, false);
        }
    } else if (pendingConsultAttempt_ == attempt) {
        errors_.detach(resumePrimaryAfterConsult(kStartFailure),
                       u"ortane_voice_service.resumePrimaryAfterConsult"_qs);
    } else if (pendingOutboundAttempt_ == attempt) {
        pendingOutboundAttempt_.reset();
        pendingName_.reset();
        pendingNumber_.reset();
        publish({.error = kStartFailure});
    }
}

// The stack set up the media of a call we placed and failed (no peer connection, no offer)
// before the far end answered: the placement itself failed, not the call.
bool SipUaVoiceService::placementFailed(const CallPtr& call, const ortane::CallState& callState,
                                        const VoiceCall& snapshot) {
    // All conditions must hold together. A remote failure, an incoming call or a call that was
    // already answered keeps its normal termination text. The cause is compared without regard to
    // case or surrounding spaces, so " WebRTC Error " matches.
    if (callState.state != ortane::CallStateEnum::FAILED ||
        callState.originator != ortane::Originator::local || !callState.cause ||
        call->direction() != ortane::Direction::outgoing || snapshot.startedAt()) {
        return false;
    }
    return QString::fromStdString(callState.cause->cause.value_or("")).trimmed().toLower() ==
           u"webrtc error";
}

// Stops the microphone tracks held for one attempt. An unknown or already released number does
// nothing, so overlapping cleanup paths may all call it.
void SipUaVoiceService::releaseOutboundMedia(std::int64_t attempt) {
    const auto found = outboundMedia_.find(attempt);
    if (found == outboundMedia_.end()) {
        return;
    }
    const auto stream = found->second;
    // The entry goes before the tracks are stopped. If stopping throws, the map is still correct
    // and the loop in invalidatePendingCalls still makes progress.
    outboundMedia_.erase(found);
    try {
        stopTracks(*stream);
    } catch (const std::exception& failure) {
        logFailure(LogSeverity::warning, LogSource::webrtc,
                   u"ortane_voice_service._disposeOutboundStream"_qs, failure);
    }
}

// Cancels what is still being set up and releases all outbound microphone streams, including a
// bridge's. Moving the two generations on tells suspended coroutines that their result is no
// longer wanted. pendingBridgeAttempt_ is left set, so endConference clears it separately.
void SipUaVoiceService::invalidatePendingCalls() {
    while (!outboundMedia_.empty()) {
        releaseOutboundMedia(outboundMedia_.begin()->first);
    }
    ++outboundGeneration_;
    ++transferGeneration_;
    pendingOutboundAttempt_.reset();
    pendingConsultAttempt_.reset();
    pendingConsultCall_ = false;
    pendingName_.reset();
    pendingNumber_.reset();
}

// --- What the stack reports about calls

QString SipUaVoiceService::idFor(const CallPtr& call) {
    if (const auto found = callIds_.find(call.get()); found != callIds_.end()) {
        return found->second;
    }
    const auto stackId = call->id();
    const QString id =
        stackId && !stackId->empty()
            ? QString::fromStdString(*stackId)
            : u"sip-call-"_qs + QString::number(reinterpret_cast<quintptr>(call.get()), 16);
    callIds_.emplace(call.get(), id);
    return id;
}

// Entry point for call events from the stack. The order of the checks matters: ignored calls
// first, then new sessions, the bridge, ended conference legs, and last the ordinary legs. The
// snapshot is taken before any of them runs, because they may clear the leg that it describes.
void SipUaVoiceService::callStateChanged(const CallPtr& call, const ortane::CallState& callState) {
    if (disposed_) {
        return;
    }
    const QString id = idFor(call);
    const bool ended = isEnd(callState.state);

    std::optional<VoiceCall> snapshot;
    if (call == consultCall_) {
        snapshot = state_.consultCall();
    } else if (call == bridgeCall_) {
        snapshot = bridgeSnapshot_;
    } else if (call == primaryCall_) {
        snapshot = state_.primaryCall() ? state_.primaryCall() : state_.currentCall();
    }
    std::optional<SipCallTermination> termination;
    if (ended) {
        termination = SipCallTermination::from(
            callState, declinedCallIds_.contains(id), snapshot && snapshot->startedAt(),
            snapshot && snapshot->phase() == VoiceCallPhase::ringing);
    }
    logLine(termination && termination->isFailure() ? LogSeverity::error : LogSeverity::info,
            LogSource::sip,
            u"Call "_qs + stackMemberName(callState.state) + u' ' +
                originatorName(callState.originator),
            u"call"_qs,
            callState.cause ? LogFailure(QString::fromStdString(callState.cause->toString()))
                            : LogFailure(),
            true, id);

    // Calls that were refused or released stay silent until their end event, which also removes
    // their bookkeeping. Without this, the end of a released conference leg could be handled as
    // the end of a current one.
    if (ignoredCallIds_.contains(id)) {
        if (ended) {
            ignoredCallIds_.remove(id);
            callIds_.erase(call.get());
        }
        return;
    }
    if (callState.state == ortane::CallStateEnum::CALL_INITIATION) {
        adoptSession(call, id);
        return;
    }
    if (call == bridgeCall_) {
        bridgeStateChanged(call, id, callState);
        if (ended) {
            callIds_.erase(call.get());
        }
        return;
    }
    // A leg that ends during a conference must not reach finishCall, which would clear the other
    // legs too. conferenceLegEnded removes just this leg and moves the audio to one that remains.
    if (conferenceManaged_ && ended && (call == primaryCall_ || call == consultCall_)) {
        conferenceLegEnded(call);
        callIds_.erase(call.get());
        return;
    }
    // An event for a session that is no longer a leg, or whose ID differs from the stored
    // snapshot, changes nothing. This covers late events that arrive after forgetLegs.
    if (!snapshot || snapshot->id() != id) {
        if (ended) {
            callIds_.erase(call.get());
        }
        return;
    }
    applyLegEvent(call, id, *snapshot, callState);
    if (ended) {
        callIds_.erase(call.get());
    }
}

// Decides what a new session becomes: the bridge, the consult leg, the primary call, or a call to
// be refused. Bridge and consult are tested before the busy rule, since both legitimately appear
// while a primary call exists.
void SipUaVoiceService::adoptSession(const CallPtr& call, const QString& id) {
    const bool outgoing = call->direction() == ortane::Direction::outgoing;
    if (outgoing) {
        const auto attempt = call->appAttempt();
        if (destroying_ || !attempt || !isPendingAttempt(*attempt)) {
            // The ID is marked as ignored before the hangup, so that events caused by the hangup
            // are already dropped.
            ignoredCallIds_.insert(id);
            hangupCall(call, u"The cancelled call could not be ended"_qs);
            return;
        }
    }
    if (conferenceManaged_ && outgoing && pendingBridgeAttempt_ &&
        call->appAttempt() == pendingBridgeAttempt_) {
        adoptBridge(call, id);
        return;
    }
    if (pendingConsultCall_ && outgoing && primaryCall_) {
        adoptConsult(call, id);
        return;
    }
    if (conferenceManaged_ || (primaryCall_ && primaryCall_ != call)) {
        // Busy: one call at a time, never shown.
        ignoredCallIds_.insert(id);
        emitCompleted(snapshotFor(call, id, VoiceCallPhase::incoming),
                      VoiceCallDisposition::rejected);
        hangupCall(call, u"The call could not be declined"_qs, 486);
        return;
    }
    primaryCall_ = call;
    activeCall_ = call;
    // An incoming call can arrive while an outgoing attempt still waits for the microphone.
    // Clearing the slot makes isPendingAttempt false for that attempt, so startOutboundSession
    // stops its new tracks instead of placing a second call.
    pendingOutboundAttempt_.reset();
    const VoiceCall snapshot =
        snapshotFor(call, id, outgoing ? VoiceCallPhase::connecting : VoiceCallPhase::incoming);
    publish({.currentCall = snapshot,
             .primaryCall = snapshot,
             .transferPhase = VoiceTransferPhase::idle,
             .activeTransferLeg = VoiceTransferLeg::primary,
             .clearConsultCall = true,
             .clearTransferError = true,
             .clearError = true});
}

// Applies one event to the primary or consult leg by copying the snapshot with the changed fields.
// Consult events also move the transfer phase, and the end of a consult goes to finishConsultCall
// so that the primary call survives.
void SipUaVoiceService::applyLegEvent(const CallPtr& call, const QString& id,
                                      const VoiceCall& snapshot,
                                      const ortane::CallState& callState) {
    using ortane::CallStateEnum;
    const bool consult = call == consultCall_;
    switch (callState.state) {
        case CallStateEnum::STREAM: {
            if (!callState.stream) {
                return;
            }
            if (callState.originator == ortane::Originator::remote) {
                const auto handle = OrtaneMediaStreamHandle::wrap(callState.stream);
                // Only the active leg may take over the renderer. Another leg keeps its stream in
                // its snapshot, where it is available when that leg is selected later.
                if (call == activeCall_) {
                    startAttachRemoteStream(handle, id);
                }
                updateLegCall(call, snapshot.copyWith(
                                        {.hasRemoteVideo = !callState.stream->videoTracks().empty(),
                                         .remoteStream = handle}));
            } else if (callState.originator == ortane::Originator::local) {
                updateLegCall(call, snapshot.copyWith({.localStream = OrtaneMediaStreamHandle::wrap(
                                                           callState.stream)}));
            }
            return;
        }
        case CallStateEnum::UNMUTED:
        case CallStateEnum::MUTED:
            // Mute events that do not concern audio are skipped, so they cannot change the
            // microphone state that is shown.
            if (callState.audio.value_or(false)) {
                updateLegCall(
                    call, snapshot.copyWith({.isMuted = callState.state == CallStateEnum::MUTED}));
            }
            return;
        case CallStateEnum::CONNECTING:
            updateLegCall(call, snapshot.copyWith({.phase = VoiceCallPhase::connecting}));
            return;
        case CallStateEnum::PROGRESS:
            // An incoming call keeps its incoming phase on progress, as it still waits for an
            // answer here. Only an outgoing call moves to ringing.
            updateLegCall(call, snapshot.copyWith(
                                    {.phase = snapshot.direction() == VoiceCallDirection::incoming
                                                  ? VoiceCallPhase::incoming
                                                  : VoiceCallPhase::ringing}));
            if (consult) {
                publish({.transferPhase = VoiceTransferPhase::consultRinging,
                         .clearTransferError = true});
            }
            return;
        case CallStateEnum::ACCEPTED:
        case CallStateEnum::CONFIRMED:
            // Both events may arrive for one call, and the first start time is kept. If ACCEPTED
            // comes at 10:00:00 and CONFIRMED at 10:00:01, the duration still counts from
            // 10:00:00.
            updateLegCall(call, snapshot.copyWith({.phase = VoiceCallPhase::active,
                                                   .startedAt = snapshot.startedAt().value_or(
                                                       clock_.now().toLocalTime())}));
            if (consult) {
                activateTransferLeg(VoiceTransferLeg::consult);
                publish({.transferPhase = VoiceTransferPhase::consultConnected,
                         .clearTransferError = true});
            }
            return;
        case CallStateEnum::HOLD:
            updateLegCall(call, snapshot.copyWith({.phase = VoiceCallPhase::held, .isHeld = true}));
            return;
        case CallStateEnum::UNHOLD:
            updateLegCall(call,
                          snapshot.copyWith({.phase = VoiceCallPhase::active, .isHeld = false}));
            return;
        case CallStateEnum::ENDED:
        case CallStateEnum::FAILED: {
            const auto termination = SipCallTermination::from(
                callState, declinedCallIds_.contains(id), snapshot.startedAt().has_value(),
                snapshot.phase() == VoiceCallPhase::ringing);
            const bool placement = placementFailed(call, callState, snapshot);
            if (placement) {
                logFailure(LogSeverity::error, LogSource::webrtc, u"outboundMedia"_qs,
                           LogFailure(QString::fromStdString(callState.cause->toString())));
            }
            const QString description = placement ? kStartFailure : termination.description();
            const bool failure = placement || termination.isFailure();
            if (consult) {
                finishConsultCall(description, failure);
                return;
            }
            const QString cause = callState.cause
                                      ? QString::fromStdString(callState.cause->cause.value_or(""))
                                            .trimmed()
                                            .toLower()
                                      : QString();
            // A local end with cause "rejected" is a refusal by this side, so finishCall records
            // it as rejected and shows no error. A placement failure is also local, but is
            // excluded because failure is true.
            const bool rejectedLocally = !failure &&
                                         callState.originator == ortane::Originator::local &&
                                         cause == u"rejected";
            finishCall(snapshot, description, failure, rejectedLocally);
            return;
        }
        case CallStateEnum::REFER:
        case CallStateEnum::CALL_INITIATION:
            return;
    }
}

// Stores a new snapshot in the slot of the leg it belongs to. The bridge has its own member
// outside the published state and is tested first. currentCall changes only when the leg is the
// active one, and a call that is no leg is dropped.
void SipUaVoiceService::updateLegCall(const CallPtr& call, const VoiceCall& snapshot) {
    VoiceState::Changes changes;
    if (call == bridgeCall_) {
        bridgeSnapshot_ = snapshot;
    } else if (call == consultCall_) {
        changes.consultCall = snapshot;
    } else if (call == primaryCall_) {
        changes.primaryCall = snapshot;
    } else {
        return;
    }
    if (call == activeCall_) {
        changes.currentCall = snapshot;
    }
    publish(changes);
}

// Closes the primary call: records it, cancels pending work, ends a consult leg, and clears the
// legs and the published state. snapshot may refer into state_, as outboundPlacementFailed passes
// it, so every read of it must come before the publish.
void SipUaVoiceService::finishCall(const VoiceCall& snapshot, const QString& description,
                                   bool isFailure, bool rejectedLocally) {
    // remove() both tests and clears the mark set by decline, so a declined call counts as
    // rejected whatever cause the stack gave.
    if (declinedCallIds_.remove(snapshot.id())) {
        rejectedLocally = true;
    }
    VoiceCallDisposition disposition;
    if (rejectedLocally) {
        disposition = VoiceCallDisposition::rejected;
    } else if (snapshot.direction() == VoiceCallDirection::incoming && !snapshot.startedAt()) {
        disposition = VoiceCallDisposition::missed;
    } else if (isFailure) {
        disposition = VoiceCallDisposition::failed;
    } else {
        disposition = snapshot.direction() == VoiceCallDirection::incoming
                          ? VoiceCallDisposition::incoming
                          : VoiceCallDisposition::outgoing;
    }
    emitCompleted(snapshot, disposition);
    invalidatePendingCalls();
    if (consultCall_) {
        hangupCall(consultCall_, u"The consult call could not be ended"_qs);
    }
    forgetLegs();
    detachRenderer();
    VoiceState::Changes changes{.transferPhase = VoiceTransferPhase::idle,
                                .clearCurrentCall = true,
                                .clearPrimaryCall = true,
                                .clearConsultCall = true,
                                .clearActiveTransferLeg = true,
                                .clearTransferError = true};
    if (isFailure && !rejectedLocally) {
        changes.error = description;
    } else {
        changes.clearError = true;
    }
    publish(changes);
}

void SipUaVoiceService::emitCompleted(const VoiceCall& snapshot, VoiceCallDisposition disposition) {
    const QDateTime now = clock_.now().toLocalTime();
    std::chrono::milliseconds duration{0};
    if (snapshot.startedAt()) {
        // The wall clock can be set back during a call. A start at 10:00:05 and an end at 10:00:03
        // would give -2000 ms, which is raised to 0. A call that was never answered also has
        // duration 0.
        duration = std::max(std::chrono::milliseconds(snapshot.startedAt()->msecsTo(now)),
                            std::chrono::milliseconds(0));
    }
    completedCalls_.notify(CompletedVoiceCall({.id = snapshot.id(),
                                               .direction = snapshot.direction(),
                                               .disposition = disposition,
                                               .name = snapshot.name(),
                                               .number = snapshot.number(),
                                               .endedAt = now,
                                               .duration = duration}));
}

// Only drops references and flags. It hangs nothing up and leaves the bridge and the attempt slots
// alone, so callers must copy any call they still want to end.
void SipUaVoiceService::forgetLegs() {
    activeCall_.reset();
    primaryCall_.reset();
    consultCall_.reset();
    pendingConsultCall_ = false;
    cancellingConsultCall_ = false;
    completingAttendedTransfer_ = false;
    pendingName_.reset();
    pendingNumber_.reset();
    pendingConsultName_.reset();
    pendingConsultNumber_.reset();
}

VoiceCall SipUaVoiceService::snapshotFor(const CallPtr& call, const QString& id,
                                         VoiceCallPhase phase, std::optional<QString> outboundName,
                                         std::optional<QString> outboundNumber) const {
    const bool incoming = call->direction() == ortane::Direction::incoming;
    const QString remoteUser = QString::fromStdString(call->remoteIdentity());
    const QString remoteName = QString::fromStdString(call->remoteDisplayName()).trimmed();
    QString number;
    QString name;
    if (incoming) {
        number = remoteUser;
        name = remoteName.isEmpty() ? number : remoteName;
    } else {
        // An explicit number wins even when it is empty, then the pending number, then the
        // identity the stack reports. Names differ: a blank one is passed over, down to the remote
        // display name and finally the number, so an outgoing call to "204" without any name is
        // shown as "204".
        number = outboundNumber.value_or(pendingNumber_.value_or(remoteUser));
        name = nonBlank(outboundName)
                   .value_or(
                       nonBlank(pendingName_).value_or(remoteName.isEmpty() ? number : remoteName));
    }
    return VoiceCall(
        {.id = id,
         .direction = incoming ? VoiceCallDirection::incoming : VoiceCallDirection::outgoing,
         .phase = phase,
         .number = number,
         .name = name,
         .initials = initialsOf(name),
         .hasRemoteVideo = call->remoteHasVideo()});
}

// Runs a stack call that may throw and turns the exception into a log entry and a visible error.
// Callers continue afterwards, so one leg that cannot be ended does not stop the others from being
// hung up.
void SipUaVoiceService::tryCallAction(const QString& prefix, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        logFailure(LogSeverity::error, LogSource::sip, u"ortane_voice_service._tryCallAction"_qs,
                   failure);
        publish({.error = prefix + u": "_qs + QString::fromUtf8(failure.what())});
    }
}

void SipUaVoiceService::hangupCall(const CallPtr& call, const QString& prefix,
                                   std::optional<int> status) {
    ortane::TerminateOptions options;
    options.status_code = status;
    tryCallAction(prefix, [&] { call->hangup(options); });
}

// --- What the user does with a call

QCoro::Task<> SipUaVoiceService::answer() {
    LifetimeGuard life = lifetime_.guard();
    if (!activeCall_ || activeCall_->direction() != ortane::Direction::incoming) {
        co_return;
    }
    const CallPtr call = activeCall_;
    // Fails towards the caller when the chosen microphone is gone.
    const ortane::AudioTrackSettings constraints = audioConstraints();
    try {
        auto stream = co_await captureMicrophone(media_, constraints);
        // The call may have ended or been replaced while the microphone was opening. Nobody else
        // holds this stream yet, so its tracks are stopped here rather than handed to the wrong
        // call.
        if (!life || disposed_ || activeCall_ != call) {
            stopTracks(*stream);
            co_return;
        }
        ortane::CallOptions options = helper_->callOptions(true);
        options.audioOnly = true;
        options.mediaConstraints = ortane::MediaConstraints{.audio = true, .video = {}};
        options.mediaStream = stream;
        logLine(LogSeverity::info, LogSource::sip,
                u"Answer media: offeredVideo=%1, acceptedVideo=false"_qs.arg(
                    call->remoteHasVideo() ? u"true"_qs : u"false"_qs),
                u"call.mediaPolicy"_qs, LogFailure());
        call->answer(options);
    } catch (const std::exception& failure) {
        if (!life) {
            co_return;
        }
        logFailure(LogSeverity::error, LogSource::sip, u"ortane_voice_service.answer"_qs, failure);
        publish(
            {.error = u"The call could not be answered: "_qs + QString::fromUtf8(failure.what())});
    }
}

void SipUaVoiceService::decline() {
    if (!activeCall_ || activeCall_->direction() != ortane::Direction::incoming) {
        return;
    }
    // Marked before the hangup, so that the end event finds the mark both when its termination is
    // worked out and in finishCall.
    declinedCallIds_.insert(idFor(activeCall_));
    hangupCall(activeCall_, u"The call could not be declined"_qs, 603);
}

void SipUaVoiceService::hangup() {
    if (conferenceManaged_) {
        endConference();
        return;
    }
    // Pending attempts are cancelled first, so a session that the stack announces from now on is
    // refused by adoptSession. This also lets the user cancel before any leg exists.
    invalidatePendingCalls();
    std::vector<CallPtr> calls;
    // The calls are copied because end events may clear the members during the loop. An ordinary
    // call is both primary and active, so the search keeps it from being hung up twice. The legs
    // themselves are cleared later, by their end events.
    for (const CallPtr& call : {primaryCall_, consultCall_, activeCall_}) {
        if (call && std::find(calls.begin(), calls.end(), call) == calls.end()) {
            calls.push_back(call);
        }
    }
    for (const CallPtr& call : calls) {
        hangupCall(call, u"The call could not be ended"_qs);
    }
    notifyUnchanged();
}

void SipUaVoiceService::toggleMute() {
    if (!activeCall_ || !state_.currentCall()) {
        return;
    }
    const CallPtr call = activeCall_;
    // The published snapshot decides the direction, and it changes only when the stack reports
    // MUTED or UNMUTED. If the action throws, the shown state therefore remains as it was.
    if (state_.currentCall()->isMuted()) {
        tryCallAction(u"The microphone could not be unmuted"_qs, [&] { call->unmute(); });
    } else {
        tryCallAction(u"The microphone could not be muted"_qs, [&] { call->mute(); });
    }
}

void SipUaVoiceService::sendDtmf(QString tones) {
    const auto& current = state_.currentCall();
    // Tones need an established call, so they are dropped without an error while the call is still
    // connecting or ringing.
    if (!activeCall_ || !current ||
        (current->phase() != VoiceCallPhase::active && current->phase() != VoiceCallPhase::held)) {
        return;
    }
    const CallPtr call = activeCall_;
    ortane::DtmfOptions options;
    options.duration = kDtmfDurationMs;
    options.interToneGap = kDtmfInterToneGapMs;
    tryCallAction(u"The DTMF tone could not be sent"_qs,
                  [&] { call->sendDtmf(tones.toStdString(), options); });
}

void SipUaVoiceService::onNewReinvite(const VoiceSipReinvite& reinvite) {
    if (disposed_ || !reinvite.accept) {
        return;
    }
    // A re-invite is accepted at once with the helper's options, without asking the user.
    reinvite.accept(helper_->callOptions(true));
}

}  // namespace nembra
