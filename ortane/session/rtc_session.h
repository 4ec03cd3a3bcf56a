#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/dialog/dialog.h"
#include "ortane/event_manager/error_cause.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/grammar/name_addr_header.h"
#include "ortane/media/ice_states.h"
#include "ortane/media/media_result.h"
#include "ortane/media/session_description.h"
#include "ortane/platform/event_loop.h"
#include "ortane/session/call_options.h"
#include "ortane/session/dtmf.h"
#include "ortane/session/hold_sdp.h"
#include "ortane/session/refer_subscriber.h"
#include "ortane/session/rtc_session_options.h"
#include "ortane/session/rtc_session_state.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_session.h"

namespace ortane {

class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class InDialogFeatures;
class InitialOutgoingInviteRequest;
class Logger;
class MediaEngine;
class MediaStream;
class MediaStreamTrack;
class OutgoingRequest;
class PeerConnection;
class RequestSender;
class RtpSender;
struct TrackEvent;

// One SIP call with its WebRTC peer connection, audio only in this system. It is an event manager:
// everything that happens to the call is emitted on the session itself (EventCallProgress,
// EventCallConfirmed, EventCallEnded, ...), and the facade turns those events into call states.
//
// The user agent makes one for every received INVITE outside a dialog (init_incoming) and for
// every call it places (connect). The session registers itself with its user agent when it is
// announced and leaves the registry when it ends. It owns its dialogs, its peer connection, the
// stream it captured itself and its timers.
//
// Everything runs on the stack's event loop. Every wait (media capture, adding tracks, making and
// applying descriptions) may see the session ended meanwhile: each continuation looks at the state
// again and stops once it is terminated.
class RTCSession final : public EventManager,
                         public UaSession,
                         public std::enable_shared_from_this<RTCSession> {
public:
    using InitCallback = std::function<void(RTCSession&)>;

    // How long the called side waits for the ACK of its 200.
    static constexpr std::int64_t kAckTimeoutMs = 32000;
    // The first and the longest interval between repeated 200s.
    static constexpr std::int64_t kInvite2xxFirstIntervalMs = 500;
    static constexpr std::int64_t kInvite2xxMaxIntervalMs = 4000;
    // How long ICE may stay disconnected before the session restarts it.
    static constexpr std::int64_t kIceDisconnectTimeoutMs = 20000;
    // How long ICE may go without connecting, from the moment it has the peer's description,
    // before the call counts as failed. An engine that hears the peer's checks but whose own
    // answers never arrive (one side gathered on loopback only) keeps checking without end,
    // while the peer, hearing nothing, gives up after 6 to 7 s and hangs up without saying why;
    // the limit is kept below that, and above the few seconds that checks of every candidate
    // pair take. The answering side has the peer's description first, so its limit ends first.
    static constexpr std::int64_t kIceCheckingTimeoutMs = 5000;
    // How often a re-offer refused with 491 (glare) is tried again before the attempt is given up.
    static constexpr int kMaxGlareRetries = 3;

    RTCSession(UA& ua, MediaEngine& engine);
    ~RTCSession() override;

    RTCSession(const RTCSession&) = delete;
    RTCSession& operator=(const RTCSession&) = delete;

    // --- the calling side

    // Places a call to `target`: captures the local media (unless a stream is given), makes the
    // audio-only offer with its candidates and sends the INVITE. Throws InvalidStateError unless
    // the session is new and TypeError for a target that is no SIP address; later failures end
    // the session with EventCallFailed.
    void connect(std::string_view target, const CallOptions& options = {},
                 InitCallback initCallback = {});

    // --- the called side

    // Takes the INVITE that opens a call: rings (180) and announces the session to the user agent,
    // unless its body is not SDP (415) or it has no Contact (500).
    void init_incoming(const std::shared_ptr<IncomingRequest>& invite,
                       InitCallback initCallback = {});
    // Answers the ringing call with 200 and the local answer (the local offer for an INVITE
    // without SDP). Throws NotSupportedError on an outgoing session and InvalidStateError unless
    // the call is ringing; later failures end the session with EventCallFailed.
    void answer(const CallOptions& options);

    // --- both sides

    // Ends the call as its state calls for: CANCEL (a call being placed), a rejecting reply (a
    // call ringing here) or BYE. Throws InvalidStateError "Invalid status: terminated" on an ended
    // session, TypeError or InvalidStateError for a status code that does not fit.
    void terminate(const TerminateOptions& options);
    void terminate() override { terminate(TerminateOptions{}); }

    // Sends a request inside the confirmed dialog.
    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 DialogRequestOptions options = {});

    // The failure paths of this session's in-dialog requests: each ends the call with BYE.
    void onDialogError();
    void onTransportError();
    void onRequestTimeout();
    // A fresh handler set for an in-dialog request that routes those three failures here.
    std::shared_ptr<EventManager> sessionRequestHandlers();

    // Puts the call on hold or resumes it with a re-INVITE. False, sending nothing, when the call
    // is not established, already in that state, or another offer exchange is under way. `done`
    // learns what came of the offer.
    bool hold(ReofferDone done = {});
    bool unhold(ReofferDone done = {});
    HoldState isOnHold() const { return {localHold_, remoteHold_}; }

    void mute();
    void unmute();
    bool isAudioMuted() const { return audioMuted_; }

    // Sends a new local offer (re-INVITE, or UPDATE with `useUpdate`). False when the call is not
    // established or another offer exchange is under way.
    bool renegotiate(RenegotiateOptions options);

    // Tones and transfers, handled by InDialogFeatures: queues DTMF tones (DtmfQueue::sendDTMF)
    // and transfers the call by REFER (Transfers::refer).
    void sendDTMF(std::string_view tones, DtmfOptions& options);
    std::shared_ptr<ReferSubscriber> refer(std::string_view target,
                                           const ReferOptions& options = {});
    const InDialogFeatures& inDialogFeatures() const { return *features_; }

    // --- state

    RtcSessionState state() const { return state_; }
    bool isEnded() const override {
        return state_ == RtcSessionState::canceled || state_ == RtcSessionState::terminated;
    }
    const std::string& id() const override { return id_; }
    // Outgoing until the session knows better.
    Direction direction() const override { return direction_.value_or(Direction::outgoing); }
    bool hasDirection() const { return direction_.has_value(); }
    EventManager& eventManager() override { return *this; }
    std::shared_ptr<RTCSession> rtcSession() override { return shared_from_this(); }
    UA& ua() override { return *ua_; }

    // Requests of the peer inside this session, from its dialogs and from the user agent.
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override;

    const std::optional<std::string>& from_tag() const { return fromTag_; }
    const std::optional<std::string>& to_tag() const { return toTag_; }
    // The Contact value this session advertises.
    const std::string& contact() const { return contact_; }
    // The To of our INVITE, or the From of the received one.
    const std::optional<NameAddrHeader>& remote_identity() const { return remoteIdentity_; }
    // The INVITE that opened the call; one of the two is set.
    const std::shared_ptr<IncomingRequest>& incomingInvite() const { return incomingInvite_; }
    const std::shared_ptr<InitialOutgoingInviteRequest>& outgoingInvite() const {
        return outgoingInvite_;
    }

    PeerConnection* connection() const { return connection_.get(); }
    const std::shared_ptr<MediaStream>& localMediaStream() const { return localMediaStream_; }
    const std::vector<std::shared_ptr<RtpSender>>& senders() const { return senders_; }
    Dialog* dialog() const { return dialog_.get(); }
    std::size_t earlyDialogCount() const { return earlyDialogs_.size(); }
    const RFC4028Timers& sessionTimers() const;
    bool refresher() const { return sessionTimers().refresher; }
    bool rtcReady() const;
    bool isAttemptingIceRestart() const;
    bool iceDisconnectTimerRunning() const;
    const std::optional<OfferAnswerOptions>& rtcOfferConstraints() const {
        return rtcOfferConstraints_;
    }

    // The application's own values of the call.
    CallData data;

private:
    // The flows of a call, each in its own file and owning its own state; they reach the rest
    // of the session through the session itself.
    class IceWatchdog;
    class IncomingInvite;
    class OfferAnswer;
    class OutgoingInvite;
    class PeerOffers;
    class Reoffers;
    class SessionTimer;

    using DescriptionDone = std::function<void(MediaResult<SessionDescription>)>;
    using Step = std::function<void()>;
    using Failure = std::function<void(const std::string&)>;

    // One offer of this side inside the dialog, from its first attempt to its outcome.
    struct Reoffer {
        SipMethod method = SipMethod::INVITE;
        std::optional<OfferAnswerOptions> constraints;
        std::vector<std::string> extraHeaders;
        // An UPDATE may go without an offer (a session refresh).
        bool sdpOffer = true;
        ReofferDone done;
        int glareRetries = 0;
        // The first 2xx has been handled; repeated ones are only acknowledged.
        bool handled = false;
        bool finished = false;
    };

    // --- states, events and the common end (rtc_session.cpp); ending a call
    // (rtc_session_end.cpp)
    template <typename Event>
    Event callEvent() {
        return Event(shared_from_this(), id_);
    }
    void newRTCSession();
    void connecting();
    void progress(Originator originator, std::shared_ptr<const IncomingResponse> response,
                  std::optional<int> statusCode = std::nullopt);
    void accepted(std::shared_ptr<const IncomingResponse> response);
    void confirmed();
    void failed(Originator originator, std::shared_ptr<const IncomingRequest> request,
                int statusCode, std::string cause, std::optional<std::string> reasonPhrase);
    void ended(Originator originator, std::shared_ptr<const IncomingRequest> request,
               ErrorCause cause);
    void close();
    void finishClose();
    void afterCallStat(Step step);
    bool createDialog(const IncomingMessage& message, DialogRole role, bool early = false);
    void cancel(const TerminateOptions& options);
    void sendCancel();
    void reject(const TerminateOptions& options);
    void endWithBye(const TerminateOptions& options);
    void deferByeUntilAck(std::vector<std::string> extraHeaders, std::optional<std::string> body);
    void sendDeferredBye();
    bool isTerminated() const { return state_ == RtcSessionState::terminated; }
    bool uaAlive() const { return !uaHandle_.expired(); }
    TimerId startTimer(std::int64_t delayMs, Step step);
    void stopTimer(TimerId& timer);
    void stopTimers();
    // Logs an error of an asynchronous step that nobody waits for.
    void logAsyncFailure(std::string_view operation, std::string_view error);
    void disposeStream(const std::shared_ptr<MediaStream>& stream);

    // --- requests of the peer (rtc_session_requests.cpp)
    void receiveInSession(const std::shared_ptr<IncomingRequest>& request);
    void receiveBye(const std::shared_ptr<IncomingRequest>& request);
    void receiveInfo(const std::shared_ptr<IncomingRequest>& request);

    // --- local media, the peer connection and the media status (rtc_session_media.cpp)
    void captureMedia(const MediaConstraints& constraints,
                      std::function<void(MediaResult<std::shared_ptr<MediaStream>>)> done);
    void emitLocalStream(const std::shared_ptr<MediaStream>& stream);
    void failMediaCapture(int statusCode, const std::string& error);
    void attachLocalStream(std::shared_ptr<MediaStream> stream, const std::string& semantics,
                           Step next, Failure fail);
    using Tracks = std::vector<std::shared_ptr<MediaStreamTrack>>;
    // Sends `tracks` of `stream` from `index` on, one after the other.
    void addTracks(std::shared_ptr<MediaStream> stream, Tracks tracks, std::size_t index, Step next,
                   Failure fail);
    // Sends the video tracks of a stream captured for video (with that stream), adds them to the
    // local stream and announces the local stream.
    void addLocalVideo(std::shared_ptr<MediaStream> captured, Step next, Failure fail);
    void createRTCConnection(const RtcConfiguration& configuration,
                             std::function<void(std::optional<MediaError>)> done);
    void setLocalMediaStatus();
    void toggleMuteAudio(bool mute);
    void toggleMuteVideo(bool mute);
    void onmute();
    void onunmute();

    // --- hold as the media and the listeners see it (rtc_session_media.cpp)
    void onhold(Originator originator);
    void onunhold();

    UA* ua_;
    std::weak_ptr<UA*> uaHandle_;
    MediaEngine& engine_;
    Logger& logger_;

    std::string id_;
    RtcSessionState state_ = RtcSessionState::none;
    std::unique_ptr<Dialog> dialog_;
    std::map<std::string, std::unique_ptr<Dialog>, std::less<>> earlyDialogs_;
    std::string contact_;
    std::optional<std::string> fromTag_;
    std::optional<std::string> toTag_;
    std::unique_ptr<PeerConnection> connection_;
    std::vector<std::shared_ptr<RtpSender>> senders_;
    std::shared_ptr<IncomingRequest> incomingInvite_;
    std::shared_ptr<InitialOutgoingInviteRequest> outgoingInvite_;
    std::shared_ptr<RequestSender> inviteSender_;
    bool isCanceled_ = false;
    std::optional<std::string> cancelReason_;
    bool cancelSent_ = false;
    bool isConfirmed_ = false;
    bool lateSdp_ = false;
    std::optional<OfferAnswerOptions> rtcOfferConstraints_;
    std::optional<OfferAnswerOptions> rtcAnswerConstraints_;
    bool audioOnly_ = false;
    std::shared_ptr<MediaStream> localMediaStream_;
    bool localMediaStreamLocallyGenerated_ = false;
    std::optional<Direction> direction_;
    std::optional<NameAddrHeader> remoteIdentity_;
    bool audioMuted_ = false;
    bool videoMuted_ = false;
    bool localHold_ = false;
    bool remoteHold_ = false;
    // Set once terminate has handed the BYE to the ACK of the initial INVITE: the dialog stays
    // (and stays registered) until that BYE has left.
    struct DeferredBye {
        std::vector<std::string> extraHeaders;
        std::optional<std::string> body;
        bool sent = false;
    };
    std::optional<DeferredBye> deferredBye_;
    // terminate has sent the BYE; the end is reported one turn later.
    bool endingWithBye_ = false;
    // They go before the rest of the session, which they reach.
    std::unique_ptr<SessionTimer> sessionTimer_;
    std::unique_ptr<OfferAnswer> offerAnswer_;
    std::unique_ptr<IceWatchdog> iceWatchdog_;
    std::unique_ptr<Reoffers> reoffers_;
    std::unique_ptr<PeerOffers> peerOffers_;
    std::unique_ptr<OutgoingInvite> outgoing_;
    std::unique_ptr<IncomingInvite> incoming_;
    // Last: it goes first, while everything it reaches of the session still exists.
    std::unique_ptr<InDialogFeatures> features_;
};

}  // namespace ortane
