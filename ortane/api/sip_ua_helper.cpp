/*
 * Builds and starts a user agent from the application's settings and turns its events into
 * listener notifications. Transport, registration and new-session events come from the agent
 * through relay; the events of a single call come from the handlers buildCallOptions creates and
 * go through notifyCall. The two paths meet in calls_: onNewRTCSession enters a Call there,
 * notifyCall looks it up by session id, and ENDED or FAILED removes it. Events for an id that is
 * not in calls_ are logged and dropped. call and subscribe need an earlier start.
 */
#include "ortane/api/sip_ua_helper.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>

#include "ortane/api/call.h"
#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/stack_trace_nj.h"
#include "ortane/base/timers.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/transport/sip_ua_tcp_socket.h"
#include "ortane/transport/sip_ua_websocket.h"
#include "ortane/ua/config.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_session.h"
#include "ortane/ua/ua_subscriber.h"

namespace ortane {

namespace {

// Sets the state alone; handlers whose event carries an originator, cause, audio flag or stream
// add it before they notify.
CallState stateOf(CallStateEnum state) {
    CallState callState;
    callState.state = state;
    return callState;
}

}  // namespace

// loop_ wraps the shared loop for the facade's own timers, whose callbacks capture `this` and must
// end with it. The user agent and the sockets get services_.loop directly.
SIPUAHelper::SIPUAHelper(std::unique_ptr<Logger> logger, SipStackServices services)
    : logger_(std::move(logger)), services_(services), loop_(services.loop) {}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete Logger and UA types, which the header only declares.
SIPUAHelper::~SIPUAHelper() = default;

void SIPUAHelper::start(const UaSettings& settings) {
    // The old agent is stopped while it is still ua_, so events it raises during stop() reach the
    // listeners; once moved to retired_ it is mute. From then on ua_ is null, and it stays null if
    // building the new agent throws.
    if (ua_) {
        logger_->w("UA instance already exist!, stopping UA and creating a one...");
        ua_->stop();
        retire(std::move(ua_));
    }
    // Kept because buildCallOptions reads the ICE servers and the pool size from here for every
    // later call.
    uaSettings_ = settings;
    try {
        Settings configuration(services_.random);
        configuration.sockets = makeSockets(settings);
        fillSettings(settings, configuration, logger_.get());
        // The agent becomes ua_ before it is started: relay compares the source of an event with
        // ua_, so events raised during start() would otherwise be dropped.
        ua_ = makeUserAgent(configuration);
        ua_->start();
    } catch (const std::exception& failure) {
        logger_->e(std::string("start() failed: ") + failure.what(), std::string(failure.what()),
                   StackTraceNJ::capture().toString());
        // The bare throw passes the same exception on, so the caller can still tell a
        // ConfigurationError from a NotSupportedError.
        throw;
    }
}

SocketList SIPUAHelper::makeSockets(const UaSettings& settings) {
    if (!settings.transportType) {
        throw ConfigurationError("transport type");
    }
    // Tested before the WebSocket address, so TCP settings need no webSocketUrl.
    if (*settings.transportType == TransportType::TCP) {
        return {makeTcpSocket(settings)};
    }
    // There is no built-in server: credentials go only where the application says.
    if (!settings.webSocketUrl || settings.webSocketUrl->empty()) {
        throw ConfigurationError("webSocketUrl");
    }
    return {std::make_shared<SIPUAWebSocket>(*settings.webSocketUrl, settings.webSocketSettings,
                                             services_.loop, services_.webSockets, *logger_)};
}

std::shared_ptr<SIPUASocketInterface> SIPUAHelper::makeTcpSocket(const UaSettings& settings) {
    if (services_.tcpClients == nullptr) {
        throw NotSupportedError("the TCP transport is not available; use WS");
    }
    // The default port goes through the same parse as a given one, as text.
    const std::string port = settings.port.value_or(std::to_string(SIPUATcpSocket::kDefaultPort));
    int number = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is not part of a number, so "5060x" yields 5060
    // without an error; the comparison with the end of the text is what rejects it. An empty text
    // or a number too large for int fails through the error code. The range is not checked here:
    // 70000 parses and goes on to the socket.
    if (failure != std::errc() || end != port.data() + port.size()) {
        throw ConfigurationError("port", port);
    }
    return std::make_shared<SIPUATcpSocket>(
        settings.host.value_or(std::string(SIPUATcpSocket::kDefaultHost)), number,
        TcpSocketSettings{}, services_.loop, *services_.tcpClients, *logger_);
}

std::unique_ptr<UA> SIPUAHelper::makeUserAgent(const Settings& settings) {
    auto ua = std::make_unique<UA>(
        settings, UaServices{services_.loop, services_.random, *logger_, services_.secrets});
    // The factories and the event handlers are attached before the agent is returned, and so
    // before start() runs it. A factory set later on the facade reaches only the next agent built
    // here.
    ua->setCallSessionFactory(callSessions_);
    ua->setSubscriberFactory(subscribers_);
    listenTo(*ua);
    return ua;
}

void SIPUAHelper::retire(std::unique_ptr<UA> ua) {
    // A stopped user agent keeps its transport open a while for its last transactions (the
    // removing REGISTER, BYEs); it is dropped once that time is over.
    UA* retired = ua.get();
    retired_.push_back(std::move(ua));
    // Several replaced agents can wait at once after quick restarts; each has its own timer, which
    // removes that agent alone. The margin puts the removal 1000 ms after the agent's close delay.
    setTimeout(
        loop_,
        [this, retired] {
            std::erase_if(retired_, [retired](const auto& held) { return held.get() == retired; });
        },
        UA::kCloseDelayMs + kRetireMarginMs);
}

// The comparison with ua_ is made when an event arrives, not when the handler is registered.
// Replacing the agent therefore silences all its handlers at once, and none has to be
// unregistered. New agent events should be connected through here, or a retired agent could report
// a disconnect while its successor is connected.
template <typename Event, typename Handler>
void SIPUAHelper::relay(UA& ua, Handler handler) {
    // Only the current user agent speaks to the listeners; a retired one closes quietly.
    ua.on<Event>([this, source = &ua, handler = std::move(handler)](const Event& event) {
        if (source == ua_.get()) {
            handler(event);
        }
    });
}

// Called once for each new agent, before it starts. The handlers run only while that agent is ua_,
// so they may use ua_ as the source of the event.
void SIPUAHelper::listenTo(UA& ua) {
    relay<EventSocketConnecting>(ua, [this](const EventSocketConnecting& event) {
        logger_->d("connecting => " + event.toString());
        notifyTransport({TransportStateEnum::CONNECTING, std::nullopt});
    });
    relay<EventSocketConnected>(ua, [this](const EventSocketConnected& event) {
        logger_->d("connected => " + event.toString());
        notifyTransport({TransportStateEnum::CONNECTED, std::nullopt});
    });
    relay<EventSocketDisconnected>(ua, [this](const EventSocketDisconnected& event) {
        logger_->d("disconnected => " + event.cause.toString());
        notifyTransport({TransportStateEnum::DISCONNECTED, event.cause});
    });
    relay<EventRegistered>(ua, [this](const EventRegistered& event) {
        logger_->d("registered => " + event.cause.toString());
        notifyRegistration({RegistrationStateEnum::REGISTERED, event.cause});
    });
    relay<EventUnregister>(ua, [this](const EventUnregister& event) {
        logger_->d("unregistered => " + event.cause.toString());
        notifyRegistration({RegistrationStateEnum::UNREGISTERED, event.cause});
    });
    relay<EventRegistrationFailed>(ua, [this](const EventRegistrationFailed& event) {
        logger_->d("registrationFailed => " + event.cause.toString());
        notifyRegistration({RegistrationStateEnum::REGISTRATION_FAILED, event.cause});
    });
    relay<EventNewRTCSession>(ua, [this](const EventNewRTCSession& event) {
        logger_->d("newRTCSession => " + event.toString());
        onNewRTCSession(event);
    });
    // Messages are only logged; no listener is told.
    relay<EventNewMessage>(ua, [this](const EventNewMessage& event) {
        logger_->d("newMessage => " + event.toString());
    });
    // Message-waiting NOTIFYs come unsolicited, outside any subscription; the voice service
    // counts them. Other stray NOTIFYs are only answered.
    relay<EventSipEvent>(ua, [this](const EventSipEvent& event) {
        // The request and its event are tested first because the comparison reads through both. A
        // "presence" event, for example, ends here.
        if (!event.request || !event.request->event ||
            event.request->event->event != "message-summary") {
            return;
        }
        logger_->d("message-summary => " + event.toString());
        notifyListeners(
            [&event](SipUaHelperListener& listener) { listener.onNewNotify({event.request}); });
    });
}

void SIPUAHelper::onNewRTCSession(const CallEvent& event) {
    // The event carries only an id; the session itself comes from the current agent, so both are
    // needed.
    if (!event.id() || !ua_) {
        return;
    }
    std::shared_ptr<UaSession> session = ua_->findSession(*event.id());
    if (!session) {
        logger_->e("Call " + *event.id() + " not found!");
        return;
    }
    // An outgoing call already carries the handlers that call() put into its options. An incoming
    // session did not pass through call(), so it gets them here. The rest of these options is
    // discarded; the application supplies its own when it answers.
    if (session->direction() == Direction::incoming) {
        CallOptions options = buildCallOptions(false);
        session->eventManager().addAllEventHandlers(*options.eventHandlers);
    }
    // The Call has to be in calls_ before the notification, since notifyCall drops ids it cannot
    // find.
    calls_[*event.id()] = std::make_shared<Call>(*event.id(), session, *logger_);
    notifyCall(event.id(), stateOf(CallStateEnum::CALL_INITIATION));
}

void SIPUAHelper::stop() {
    if (!ua_) {
        logger_->w("ERROR: stop called but not started, call start first.");
        return;
    }
    // ua_ is kept, so relay still lets the stopped agent's closing events through to the
    // listeners. The next start() retires it.
    ua_->stop();
}

bool SIPUAHelper::call(std::string_view target, PlaceCallOptions request) {
    // Only the transport's connection is tested here, not the registration.
    if (!ua_ || !ua_->isConnected()) {
        logger_->e("Not connected, you will need to register.", StackTraceNJ::capture(1));
        return false;
    }
    CallOptions options = buildCallOptions(request.voiceOnly);
    // The edit runs on the finished defaults and before the explicit fields: a stream in the
    // request replaces one the edit set, and the request's headers follow those the edit added.
    if (request.customOptions) {
        request.customOptions(options);
    }
    if (request.mediaStream) {
        options.mediaStream = std::move(request.mediaStream);
    }
    for (std::string& header : request.headers) {
        options.extraHeaders.push_back(std::move(header));
    }
    try {
        ua_->call(target, options);
    } catch (const std::exception& failure) {
        // Logged here and passed on: the caller says why the call could not be placed.
        logger_->e(std::string("call() failed: ") + failure.what(), std::string(failure.what()),
                   StackTraceNJ::capture().toString());
        throw;
    }
    return true;
}

// Each call gets its own EventManager with a full set of handlers. They capture `this` and find
// their Call by the id in the event, so one set of code serves every call.
CallOptions SIPUAHelper::buildCallOptions(bool voiceOnly) {
    CallOptions options;
    options.audioOnly = voiceOnly;
    options.eventHandlers = std::make_shared<EventManager>(*logger_);
    addCallEventHandlers(*options.eventHandlers);
    // Before the first start() there are no settings, and the ICE fields keep their defaults.
    if (uaSettings_) {
        options.pcConfig.iceServers = uaSettings_->iceServers;
        options.pcConfig.iceCandidatePoolSize = uaSettings_->iceCandidatePoolSize;
    }
    options.pcConfig.sdpSemantics = "unified-plan";
    options.pcConfig.iceTransportPolicy = "all";
    options.tcpCandidatePolicy = "enabled";
    options.mediaConstraints.audio = true;
    // voiceOnly governs both directions: when true, no video is captured and offerToReceiveVideo
    // is false; when false, both are on.
    if (!voiceOnly) {
        options.mediaConstraints.video = VideoConstraints{};
    }
    options.rtcOfferConstraints.offerToReceiveAudio = true;
    options.rtcOfferConstraints.offerToReceiveVideo = !voiceOnly;
    // Copied after both offer fields are set, so that answers accept the same media as offers.
    options.rtcAnswerConstraints = options.rtcOfferConstraints;
    options.dtlsSrtpKeyAgreement = true;
    options.sessionTimersExpires = 120;
    return options;
}

// The handler keeps `logLine` as a view, not a copy, so the text must live as long as the
// handlers; the callers pass string literals.
template <typename Event>
void SIPUAHelper::deliverOnEvent(EventManager& handlers, std::string_view logLine,
                                 CallStateEnum state) {
    handlers.on<Event>([this, logLine, state](const Event& event) {
        logger_->d(logLine);
        notifyCall(event.id(), stateOf(state));
    });
}

// The plain state changes go through deliverOnEvent; events with details to pass on have a handler
// of their own. A new call event needs a handler here to reach the listeners.
void SIPUAHelper::addCallEventHandlers(EventManager& handlers) {
    deliverOnEvent<EventCallConnecting>(handlers, "call connecting", CallStateEnum::CONNECTING);
    handlers.on<EventCallProgress>([this](const EventCallProgress& event) {
        logger_->d("call is in progress");
        CallState state = stateOf(CallStateEnum::PROGRESS);
        state.originator = event.originator;
        state.cause = event.cause;
        notifyCall(event.id(), state);
    });
    handlers.on<EventCallFailed>([this](const EventCallFailed& event) {
        logger_->d("call failed with cause: " + event.cause.toString());
        CallState state = stateOf(CallStateEnum::FAILED);
        state.originator = event.originator;
        state.cause = event.cause;
        // The listeners are told before the entry is erased, because notifyCall looks the call up
        // in calls_. A listener that kept the shared pointer can go on using the Call afterwards.
        notifyCall(event.id(), state);
        if (event.id()) {
            calls_.erase(*event.id());
        }
    });
    handlers.on<EventCallEnded>([this](const EventCallEnded& event) {
        logger_->d("call ended with cause: " + event.cause.toString());
        CallState state = stateOf(CallStateEnum::ENDED);
        state.originator = event.originator;
        state.cause = event.cause;
        // Same order as for a failed call: notify first, then erase. An event of this call that
        // arrives later finds no entry and is only logged.
        notifyCall(event.id(), state);
        if (event.id()) {
            calls_.erase(*event.id());
        }
    });
    deliverOnEvent<EventCallAccepted>(handlers, "call accepted", CallStateEnum::ACCEPTED);
    deliverOnEvent<EventCallConfirmed>(handlers, "call confirmed", CallStateEnum::CONFIRMED);
    handlers.on<EventCallHold>([this](const EventCallHold& event) {
        logger_->d("call hold");
        CallState state = stateOf(CallStateEnum::HOLD);
        state.originator = event.originator;
        notifyCall(event.id(), state);
    });
    deliverOnEvent<EventCallUnhold>(handlers, "call unhold", CallStateEnum::UNHOLD);
    handlers.on<EventCallMuted>([this](const EventCallMuted& event) {
        logger_->d("call muted");
        CallState state = stateOf(CallStateEnum::MUTED);
        state.audio = event.audio;
        notifyCall(event.id(), state);
    });
    handlers.on<EventCallUnmuted>([this](const EventCallUnmuted& event) {
        logger_->d("call unmuted");
        CallState state = stateOf(CallStateEnum::UNMUTED);
        state.audio = event.audio;
        notifyCall(event.id(), state);
    });
    handlers.on<EventStream>([this](const EventStream& event) {
        CallState state = stateOf(CallStateEnum::STREAM);
        state.originator = event.originator;
        state.stream = event.stream;
        // Delivered 100 ms later, so the id and the state are copied into the timer; the event
        // reference is no longer valid by then. If the stream arrives at 0 ms and the call fails
        // at 50 ms, the timer finds no entry at 100 ms and the listeners hear nothing of the
        // stream.
        setTimeout(
            loop_, [this, id = event.id(), state] { notifyCall(id, state); }, kStreamDelayMs);
    });
    handlers.on<EventReInvite>([this](const EventReInvite& event) {
        logger_->d("Reinvite received in helper, notifying listeners");
        // Goes straight to the listeners without a lookup in calls_, so the Call's state stays as
        // it was.
        notifyListeners([&event](SipUaHelperListener& listener) { listener.onNewReinvite(event); });
    });
    handlers.on<EventCallRefer>([this](const EventCallRefer& event) {
        logger_->d("Refer received, Transfer current call to => " + event.aor);
        // Listeners learn of the transfer before it is accepted. The accept callback may be
        // absent; when present it gets voice-only options with handlers of their own, whatever
        // media the current call uses.
        notifyCall(event.id(), stateOf(CallStateEnum::REFER));
        if (event.accept) {
            event.accept(buildCallOptions(true));
        }
    });
}

void SIPUAHelper::unregister(Registrator::UnregisterDone done) {
    if (!ua_) {
        logger_->e("ERROR: unregister called, you must call start first.");
        // Without an agent, `done` runs before this method returns, so the caller must be ready
        // for it at once.
        done(UnregisterOutcome::stopped);
        return;
    }
    ua_->unregister(std::move(done));
}

std::shared_ptr<UaSubscriber> SIPUAHelper::subscribe(std::string_view target) {
    if (!ua_) {
        throw NotReadyError("subscribe() before start()");
    }
    std::shared_ptr<UaSubscriber> subscriber = ua_->subscribe(target);
    // Attached before the subscriber is handed out, so no NOTIFY can come before the handler. It
    // captures `this`: the subscriber must not deliver NOTIFYs once the facade is gone.
    subscriber->eventManager().on<EventNotify>([this](const EventNotify& event) {
        notifyListeners(
            [&event](SipUaHelperListener& listener) { listener.onNewNotify({event.request}); });
    });
    return subscriber;
}

void SIPUAHelper::addSipUaHelperListener(SipUaHelperListener& listener) {
    // Listeners are compared by address, so adding one twice still notifies it once. The pointer
    // is not owned; a listener has to be removed before it is destroyed.
    if (std::ranges::find(listeners_, &listener) == listeners_.end()) {
        listeners_.push_back(&listener);
    }
}

void SIPUAHelper::removeSipUaHelperListener(SipUaHelperListener& listener) {
    // Removing a listener that was never added does nothing.
    std::erase(listeners_, &listener);
}

bool SIPUAHelper::connected() const {
    // The null test covers the time before the first start and after a start that failed while
    // building the agent.
    return ua_ && ua_->isConnected();
}

bool SIPUAHelper::connecting() const {
    return ua_ && ua_->socketTransport().status() == TransportStatus::connecting;
}

bool SIPUAHelper::registered() const {
    return ua_ && ua_->isRegistered();
}

void SIPUAHelper::setCallSessionFactory(std::shared_ptr<CallSessionFactory> factory) {
    callSessions_ = std::move(factory);
}

void SIPUAHelper::setSubscriberFactory(std::shared_ptr<SubscriberFactory> factory) {
    subscribers_ = std::move(factory);
}

void SIPUAHelper::notifyCall(const std::optional<std::string>& sessionId, CallState state) {
    // An event without an id is looked up as "", and ends in the error line below when no such
    // entry exists.
    const std::string id = sessionId.value_or("");
    auto found = calls_.find(id);
    if (found == calls_.end()) {
        logger_->e("Call " + id + " not found!");
        return;
    }
    // This copy keeps the Call alive through the round, even if a listener's action leads to its
    // entry being erased from calls_.
    std::shared_ptr<Call> call = found->second;
    // Written before the listeners run, so they see the new state on the Call. A listener that
    // calls hangup on ENDED therefore does not terminate the session again.
    call->state = state.state;
    notifyListeners(
        [&call, &state](SipUaHelperListener& listener) { listener.callStateChanged(call, state); });
}

void SIPUAHelper::notifyTransport(const TransportState& state) {
    notifyListeners(
        [&state](SipUaHelperListener& listener) { listener.transportStateChanged(state); });
}

void SIPUAHelper::notifyRegistration(const RegistrationState& state) {
    notifyListeners(
        [&state](SipUaHelperListener& listener) { listener.registrationStateChanged(state); });
}

// Because the round runs over a copy, a listener added during it waits for the next one, and a
// listener removed during it may still be called, so it must stay alive until the round is over.
template <typename Notification>
void SIPUAHelper::notifyListeners(Notification notification) {
    // A listener may add or remove listeners while it is notified.
    const std::vector<SipUaHelperListener*> listeners = listeners_;
    for (SipUaHelperListener* listener : listeners) {
        notification(*listener);
    }
}

}  // namespace ortane
