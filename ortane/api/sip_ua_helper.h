#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/platform/scoped_event_loop.h"
#include "ortane/session/call_options.h"
#include "ortane/ua/config.h"
#include "ortane/ua/registrator.h"
#include "ortane/ua/ua_settings.h"

namespace ortane {

class Call;
class CallSessionFactory;
class CallEvent;
class EventManager;
class Logger;
class RandomSource;
class SecretSink;
class SubscriberFactory;
class UA;
class UaSubscriber;
class TcpClientFactory;
class WebSocketClientFactory;

// What the stack runs on. Everything here outlives the facade.
struct SipStackServices {
    EventLoop& loop;
    WebSocketClientFactory& webSockets;
    RandomSource& random;
    // Learns the password and every digest HA1 the moment the stack learns them.
    SecretSink* secrets = nullptr;
    // The plain TCP connections of the TCP transport; without them that transport is refused.
    TcpClientFactory* tcpClients = nullptr;
};

// What the caller adds to a call.
struct PlaceCallOptions {
    bool voiceOnly = false;
    std::shared_ptr<MediaStream> mediaStream;
    // Complete header lines added to the INVITE.
    std::vector<std::string> headers;
    CallOptionsEdit customOptions;
};

// The one object of the SIP stack the voice service holds: it turns a UaSettings into a started
// user agent, keeps one Call per live call session and tells its listeners about the transport,
// the registration, every call and every NOTIFY of its subscriptions.
class SIPUAHelper {
public:
    // Every part of the stack this facade builds writes through `logger`.
    SIPUAHelper(std::unique_ptr<Logger> logger, SipStackServices services);
    ~SIPUAHelper();

    SIPUAHelper(const SIPUAHelper&) = delete;
    SIPUAHelper& operator=(const SIPUAHelper&) = delete;

    // Stops a user agent that exists, then builds and starts a new one. Fails, after an error
    // line, with the stack's error: ConfigurationError for a missing WebSocket address or
    // transport type and for settings that do not load, TypeError or ConfigurationError for a
    // WebSocket address or a TCP host and port the socket refuses, NotSupportedError for the TCP
    // transport without TCP connections in the services. After a failure the facade has no
    // running user agent.
    void start(const UaSettings& settings);
    // Stops the user agent (without removing the registration first); it stays in place.
    void stop();

    // Places a call. False, with an error line, when the transport is not connected; a call the
    // user agent refuses (an invalid target) is logged and its failure passed on. The new
    // session reaches the listeners as CALL_INITIATION.
    bool call(std::string_view target, PlaceCallOptions options = {});
    // The options every call is placed or answered with, with fresh event handlers.
    CallOptions buildCallOptions(bool voiceOnly = false);

    // Removes the registration; UnregisterOutcome::stopped without a user agent.
    void unregister(Registrator::UnregisterDone done);

    // A new subscription whose NOTIFYs reach the listeners' onNewNotify; the caller subscribes
    // it. Throws NotReadyError before start and NotSupportedError while the stack has no
    // subscriptions.
    std::shared_ptr<UaSubscriber> subscribe(std::string_view target);

    void addSipUaHelperListener(SipUaHelperListener& listener);
    void removeSipUaHelperListener(SipUaHelperListener& listener);

    bool connected() const;
    bool connecting() const;
    bool registered() const;

    // Handed to every user agent this facade starts from now on.
    void setCallSessionFactory(std::shared_ptr<CallSessionFactory> factory);
    void setSubscriberFactory(std::shared_ptr<SubscriberFactory> factory);

    // The current user agent, stopped or running; null before the first successful start.
    UA* ua() const { return ua_.get(); }
    Logger& logger() const { return *logger_; }
    // The live calls by session id.
    const std::map<std::string, std::shared_ptr<Call>>& calls() const { return calls_; }

    static constexpr std::int64_t kStreamDelayMs = 100;
    // How long past its close delay a replaced user agent is kept.
    static constexpr std::int64_t kRetireMarginMs = 1000;

private:
    SocketList makeSockets(const UaSettings& settings);
    std::shared_ptr<SIPUASocketInterface> makeTcpSocket(const UaSettings& settings);
    std::unique_ptr<UA> makeUserAgent(const Settings& settings);
    void retire(std::unique_ptr<UA> ua);
    void listenTo(UA& ua);
    template <typename Event, typename Handler>
    void relay(UA& ua, Handler handler);
    void onNewRTCSession(const CallEvent& event);
    void addCallEventHandlers(EventManager& handlers);
    template <typename Event>
    void deliverOnEvent(EventManager& handlers, std::string_view logLine, CallStateEnum state);

    void notifyCall(const std::optional<std::string>& sessionId, CallState state);
    void notifyTransport(const TransportState& state);
    void notifyRegistration(const RegistrationState& state);
    template <typename Notification>
    void notifyListeners(Notification notification);

    std::unique_ptr<Logger> logger_;
    SipStackServices services_;
    // Pending STREAM deliveries end with the facade.
    ScopedEventLoop loop_;
    std::optional<UaSettings> uaSettings_;
    std::shared_ptr<CallSessionFactory> callSessions_;
    std::shared_ptr<SubscriberFactory> subscribers_;
    std::unique_ptr<UA> ua_;
    // Stopped user agents that a new start replaced, kept until their transport has closed.
    std::vector<std::unique_ptr<UA>> retired_;
    std::map<std::string, std::shared_ptr<Call>> calls_;
    std::vector<SipUaHelperListener*> listeners_;
};

}  // namespace ortane
