/*
 * Merges an original call and a consult call into a conference through a third SIP leg, the
 * bridge. prepareConference holds the original and sets conferenceManaged_, which makes the event
 * code treat an ended leg as one part of a larger arrangement. joinConferenceBridge then dials the
 * bridge and waits until bridgeStateChanged reports its confirmation, after which
 * referConferenceLeg can send the other legs there. Released legs go through detachConferenceCall,
 * which silences their later events, and selectConferenceAudio picks the leg to hear and show. The
 * arrangement is dissolved by keeping a survivor, restoring the original or ending everything.
 */
#include <QRegularExpression>
#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/voice/application/ortane_media_stream_handle.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "ortane/grammar/uri.h"

namespace nembra {

// --- Arming

QCoro::Task<bool> SipUaVoiceService::prepareConference() {
    LifetimeGuard life = lifetime_.guard();
    if (conferenceManaged_ || !primaryCall_ || consultCall_ || pendingHoldActions_ > 0) {
        co_return false;
    }
    // Set before the hold is awaited, so a leg that ends meanwhile already follows the conference
    // rules. The flag stays set when the hold fails; preserveConferenceSurvivor,
    // restoreConferenceOriginal and endConference clear it.
    conferenceManaged_ = true;
    conferenceHistory_ = state_.primaryCall();
    const CallPtr primary = primaryCall_;
    const bool held = co_await changeHold(primary, true);
    if (!life) {
        co_return false;
    }
    // A successful hold is not enough: the arrangement may have been taken down or the primary
    // call may have ended during the wait.
    co_return held&& conferenceManaged_&& primaryCall_ == primary;
}

// --- The bridge leg

bool SipUaVoiceService::isAcceptableBridgeUri(const QString& uri) {
    // Line breaks and angle brackets could end or split the SIP header that the address is written
    // into, so they are refused before parsing. The scheme must be exactly "sip"; a "sips" address
    // is refused.
    static const QRegularExpression breaksHeader(QStringLiteral("[\r\n<>]"));
    if (!uri.contains(u'@') || uri.contains(breaksHeader)) {
        return false;
    }
    const auto parsed = ortane::URI::parse(uri.toStdString());
    return parsed && parsed->scheme() == "sip";
}

// Dials the bridge and returns its Call-ID, or nothing when a leg is missing, the address is
// refused, the bridge ends or time runs out. Both other legs must exist before it starts.
QCoro::Task<std::optional<QString>> SipUaVoiceService::joinConferenceBridge(QString bridgeUri) {
    LifetimeGuard life = lifetime_.guard();
    if (!conferenceManaged_ || bridgeCall_ || pendingBridgeAttempt_ || !primaryCall_ ||
        !consultCall_ || !isAcceptableBridgeUri(bridgeUri)) {
        co_return std::nullopt;
    }
    AsyncOutcome<std::optional<QString>> connection;
    // Stored before dialling, because the bridge can already fail during placement and
    // completeBridgeConnection needs a waiter to answer.
    bridgeConnection_ = connection;
    const std::int64_t attempt = nextAttempt();
    pendingBridgeAttempt_ = attempt;
    std::optional<QString> callId;
    try {
        const bool started = co_await startOutboundSession(bridgeUri, attempt);
        if (!life) {
            co_return std::nullopt;
        }
        if (started) {
            // The timer is held in a local so that it lasts for the whole wait. When it fires, it
            // only answers the waiter with nothing and does not release the bridge leg.
            auto limit = timers_.singleShot(kBridgeConfirmationLimit, [connection]() mutable {
                connection.resolve(std::nullopt);
            });
            callId = co_await connection;
            if (!life) {
                co_return std::nullopt;
            }
        } else {
            abandonConferenceBridge();
        }
    } catch (const std::exception& failure) {
        if (!life) {
            co_return std::nullopt;
        }
        logFailure(LogSeverity::warning, LogSource::sip,
                   u"ortane_conference._joinConferenceBridge"_qs, failure);
    }
    // A later join may have stored its own connection by the time this one resumes, so the slot is
    // cleared only if it is still ours.
    if (bridgeConnection_ && bridgeConnection_->sameAs(connection)) {
        bridgeConnection_.reset();
    }
    co_return callId;
}

void SipUaVoiceService::completeBridgeConnection(std::optional<QString> callId) {
    if (bridgeConnection_) {
        // The waiter resumes inside resolve and may clear the slot.
        AsyncOutcome<std::optional<QString>> connection = *bridgeConnection_;
        connection.resolve(std::move(callId));
    }
}

// Makes the new session the bridge while the active leg stays as it is. Name, number and start
// time come from the original call: if that was answered at 10:00 and the bridge joins at 10:05,
// the shown duration still counts from 10:00.
void SipUaVoiceService::adoptBridge(const CallPtr& call, const QString& id) {
    bridgeCall_ = call;
    pendingBridgeAttempt_.reset();
    const auto& history = conferenceHistory_;
    VoiceCall snapshot = snapshotFor(call, id, VoiceCallPhase::connecting,
                                     history ? history->name() : u"Conference"_qs,
                                     history ? history->number() : QString());
    if (history && history->startedAt()) {
        snapshot = snapshot.copyWith({.startedAt = history->startedAt()});
    }
    bridgeSnapshot_ = snapshot;
    // The bridge is a separate session with its own mute state, so a user who was muted must be
    // muted again on it.
    if (state_.currentCall() && state_.currentCall()->isMuted()) {
        tryCallAction(u"The microphone could not be muted"_qs, [&] { call->mute(); });
    }
    notifyUnchanged();
}

// Tracks the bridge leg in bridgeSnapshot_. Progress and ACCEPTED events fall to the default
// branch, so the bridge becomes active only on CONFIRMED.
void SipUaVoiceService::bridgeStateChanged(const CallPtr& call, const QString& id,
                                           const ortane::CallState& callState) {
    using ortane::CallStateEnum;
    if (!bridgeSnapshot_) {
        return;
    }
    VoiceCall snapshot = *bridgeSnapshot_;
    switch (callState.state) {
        case CallStateEnum::STREAM:
            if (!callState.stream) {
                return;
            }
            if (callState.originator == ortane::Originator::remote) {
                const auto handle = OrtaneMediaStreamHandle::wrap(callState.stream);
                snapshot = snapshot.copyWith({.remoteStream = handle});
                if (call == activeCall_) {
                    startAttachRemoteStream(handle, id);
                }
            } else if (callState.originator == ortane::Originator::local) {
                snapshot = snapshot.copyWith(
                    {.localStream = OrtaneMediaStreamHandle::wrap(callState.stream)});
            }
            break;
        case CallStateEnum::UNMUTED:
        case CallStateEnum::MUTED:
            if (!callState.audio.value_or(false)) {
                return;
            }
            snapshot = snapshot.copyWith({.isMuted = callState.state == CallStateEnum::MUTED});
            break;
        case CallStateEnum::CONFIRMED: {
            snapshot = snapshot.copyWith({.phase = VoiceCallPhase::active});
            std::optional<QString> callId;
            try {
                if (const auto read = call->initialCallId()) {
                    callId = QString::fromStdString(*read);
                }
            } catch (const std::exception& failure) {
                logFailure(LogSeverity::warning, LogSource::sip,
                           u"ortane_conference._bridgeStateChanged"_qs, failure);
            }
            // The snapshot is stored before the waiter is answered, because the waiter resumes
            // inside that call and should find the bridge active. If the Call-ID could not be
            // read, the waiter gets nothing although the leg is up.
            updateLegCall(call, snapshot);
            completeBridgeConnection(callId);
            return;
        }
        case CallStateEnum::HOLD:
            snapshot = snapshot.copyWith({.phase = VoiceCallPhase::held, .isHeld = true});
            break;
        case CallStateEnum::UNHOLD:
            snapshot = snapshot.copyWith({.phase = VoiceCallPhase::active, .isHeld = false});
            break;
        case CallStateEnum::ENDED:
        case CallStateEnum::FAILED:
            // The bridge is cleared first, so that the resumed waiter and the audio selection both
            // see that it is gone.
            bridgeCall_.reset();
            bridgeSnapshot_.reset();
            releaseAttemptOf(call);
            completeBridgeConnection(std::nullopt);
            selectConferenceAudio();
            return;
        default:
            return;
    }
    updateLegCall(call, snapshot);
}

// --- Handing legs over

QCoro::Task<ThreeWayTransferResult> SipUaVoiceService::referConferenceLeg(ConferenceLeg leg,
                                                                          QString bridgeUri) {
    // The leg is copied because the referral suspends, and the member may be cleared before it
    // completes.
    const CallPtr call = leg == ConferenceLeg::original ? primaryCall_ : consultCall_;
    if (!conferenceManaged_ || !call || !bridgeCall_) {
        co_return SipReferResult::of(false, false, std::nullopt, u"Call unavailable."_qs);
    }
    co_return co_await SipReferAdapter::send(referContext(), call, bridgeUri);
}

void SipUaVoiceService::releaseTransferredConsultation() {
    const CallPtr consult = consultCall_;
    // The leg is removed before it is hung up, and state_ is changed without notifying.
    // selectConferenceAudio then publishes once, so listeners do not see a half-finished handover.
    consultCall_.reset();
    pendingConsultCall_ = false;
    state_ = state_.copyWith({.transferPhase = VoiceTransferPhase::idle,
                              .clearConsultCall = true,
                              .clearActiveTransferLeg = true});
    detachConferenceCall(consult);
    selectConferenceAudio();
}

void SipUaVoiceService::finishConferenceMerge() {
    const CallPtr primary = primaryCall_;
    primaryCall_.reset();
    state_ = state_.copyWith({.transferPhase = VoiceTransferPhase::idle,
                              .clearPrimaryCall = true,
                              .clearConsultCall = true,
                              .clearActiveTransferLeg = true,
                              .clearTransferError = true,
                              .clearError = true});
    detachConferenceCall(primary);
    selectConferenceAudio();
}

void SipUaVoiceService::detachConferenceCall(const CallPtr& call) {
    if (!call) {
        return;
    }
    // Marked as ignored before the hangup, so that its end is not reported as a lost leg. A null
    // call is accepted, which lets callers pass a leg that may not exist.
    ignoredCallIds_.insert(idFor(call));
    releaseAttemptOf(call);
    hangupCall(call, u"The call could not be released"_qs);
}

void SipUaVoiceService::selectConferenceAudio() {
    // The bridge is preferred, then the consult leg, then the original, and the snapshot below
    // follows the same order so that sound and display agree. With no leg left, the current call
    // is cleared.
    activeCall_ = bridgeCall_ ? bridgeCall_ : consultCall_ ? consultCall_ : primaryCall_;
    std::optional<VoiceCall> shown = bridgeSnapshot_;
    if (!shown) {
        shown = state_.consultCall() ? state_.consultCall() : state_.primaryCall();
    }
    publish(shown ? VoiceState::Changes{.currentCall = shown}
                  : VoiceState::Changes{.clearCurrentCall = true});
    if (shown && shown->remoteStream()) {
        startAttachRemoteStream(shown->remoteStream(), shown->id());
    }
}

// The caller has already checked that this is the primary or the consult leg, so the else branch
// can only mean the consult.
void SipUaVoiceService::conferenceLegEnded(const CallPtr& call) {
    if (call == primaryCall_) {
        primaryCall_.reset();
        state_ = state_.copyWith({.clearPrimaryCall = true});
    } else {
        consultCall_.reset();
        state_ = state_.copyWith({.clearConsultCall = true});
    }
    releaseAttemptOf(call);
    selectConferenceAudio();
}

// --- Taking the arrangement down

void SipUaVoiceService::abandonConferenceBridge() {
    // Copied before the member is cleared, since the call must still be hung up at the end. It
    // works at any stage: with only a pending attempt its microphone is released, and with no
    // bridge at all just the audio selection is refreshed.
    const CallPtr bridge = bridgeCall_;
    bridgeCall_.reset();
    bridgeSnapshot_.reset();
    if (pendingBridgeAttempt_) {
        releaseOutboundMedia(*pendingBridgeAttempt_);
        pendingBridgeAttempt_.reset();
    }
    completeBridgeConnection(std::nullopt);
    detachConferenceCall(bridge);
    selectConferenceAudio();
}

// Leaves the conference with one ordinary call, the original if it still exists and otherwise the
// consult. It sends no hold change, so a held survivor stays held.
void SipUaVoiceService::preserveConferenceSurvivor() {
    ++transferGeneration_;
    if (pendingConsultAttempt_) {
        releaseOutboundMedia(*pendingConsultAttempt_);
    }
    abandonConferenceBridge();
    const CallPtr survivor = primaryCall_ ? primaryCall_ : consultCall_;
    const std::optional<VoiceCall> snapshot =
        primaryCall_ ? state_.primaryCall() : state_.consultCall();
    // Only the consult is left, so the original call is over and is recorded now. Otherwise its
    // history would be lost when the consult takes over the primary slot.
    if (!primaryCall_ && conferenceHistory_) {
        recordConferenceHistory();
    }
    primaryCall_ = survivor;
    activeCall_ = survivor;
    consultCall_.reset();
    pendingConsultCall_ = false;
    pendingConsultAttempt_.reset();
    conferenceManaged_ = false;
    conferenceHistory_.reset();
    VoiceState::Changes changes{.transferPhase = VoiceTransferPhase::idle,
                                .clearConsultCall = true,
                                .clearActiveTransferLeg = true,
                                .clearTransferError = true};
    if (snapshot) {
        changes.primaryCall = snapshot;
        changes.currentCall = snapshot;
    } else {
        changes.clearPrimaryCall = true;
        changes.clearCurrentCall = true;
    }
    publish(changes);
}

// Drops the consult and the bridge and takes the original call off hold. If the original is
// already gone, everything is ended and the result is false.
QCoro::Task<bool> SipUaVoiceService::restoreConferenceOriginal() {
    LifetimeGuard life = lifetime_.guard();
    ++transferGeneration_;
    pendingConsultCall_ = false;
    if (pendingConsultAttempt_) {
        releaseOutboundMedia(*pendingConsultAttempt_);
        pendingConsultAttempt_.reset();
    }
    const CallPtr consult = consultCall_;
    consultCall_.reset();
    state_ = state_.copyWith({.clearConsultCall = true});
    detachConferenceCall(consult);
    abandonConferenceBridge();
    if (!primaryCall_) {
        endConference();
        co_return false;
    }
    const CallPtr primary = primaryCall_;
    activeCall_ = primary;
    const bool resumed = co_await changeHold(primary, false);
    // conferenceManaged_ is still set during the wait, so an original that ends meanwhile goes
    // through conferenceLegEnded, which clears primaryCall_. This check notices that and leaves
    // the state alone.
    if (!life || primaryCall_ != primary) {
        co_return false;
    }
    conferenceManaged_ = false;
    conferenceHistory_.reset();
    VoiceState::Changes changes{.transferPhase = VoiceTransferPhase::idle,
                                .clearActiveTransferLeg = true,
                                .clearTransferError = true};
    // Read after the wait, so that the published call includes what the resume changed.
    changes.currentCall = state_.primaryCall();
    publish(changes);
    co_return resumed;
}

void SipUaVoiceService::endConference() {
    recordConferenceHistory();
    // The legs are collected before forgetLegs drops the members, and hung up only after all
    // conference state is gone. Events caused by the hangups then find no arrangement to act on.
    std::vector<CallPtr> calls;
    for (const CallPtr& call : {primaryCall_, consultCall_, bridgeCall_}) {
        if (call && std::find(calls.begin(), calls.end(), call) == calls.end()) {
            calls.push_back(call);
        }
    }
    forgetLegs();
    bridgeCall_.reset();
    bridgeSnapshot_.reset();
    conferenceManaged_ = false;
    invalidatePendingCalls();
    // invalidatePendingCalls has already released the stream, so the release here normally finds
    // nothing, but that method leaves this slot set and it must be emptied.
    if (pendingBridgeAttempt_) {
        releaseOutboundMedia(*pendingBridgeAttempt_);
        pendingBridgeAttempt_.reset();
    }
    completeBridgeConnection(std::nullopt);
    for (const CallPtr& call : calls) {
        detachConferenceCall(call);
    }
    detachRenderer();
    publishCallsCleared();
}

void SipUaVoiceService::recordConferenceHistory() {
    // Taking the history out while reading it ensures that the original call is recorded at most
    // once, even if several teardown paths run.
    const std::optional<VoiceCall> history = std::exchange(conferenceHistory_, std::nullopt);
    if (history) {
        emitAnswered(*history);
    }
}

}  // namespace nembra
