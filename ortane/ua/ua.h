#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/auth/digest_credential_cache.h"
#include "ortane/base/weak_self.h"
#include "ortane/dialog/dialog_ua.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/message/ua_context.h"
#include "ortane/platform/scoped_event_loop.h"
#include "ortane/transaction/transaction_bag.h"
#include "ortane/transport/socket_transport.h"
#include "ortane/ua/config.h"
#include "ortane/ua/registrator.h"
#include "ortane/ua/ua_contact.h"

namespace ortane {

class Applicant;
class CallSessionFactory;
class Dialog;
class IncomingRequest;
class Message;
class Options;
class SecretSink;
class SubscriberFactory;
class UaSession;
class UaSubscriber;
struct CallOptions;

enum class UAStatus { init, ready, userClosed, notReady };

// "UAStatus.ready" and so on.
std::string_view toString(UAStatus status);

// What the user agent runs on. Everything here outlives the user agent.
struct UaServices {
    EventLoop& loop;
    RandomSource& random;
    Logger& logger;
    // Learns every secret the user agent holds; none keeps them to the user agent.
    SecretSink* secrets = nullptr;
};

// The SIP user agent: its configuration, its transport, the registrator and the registries of
// transactions, dialogs, call sessions and subscriptions. Every message the transport delivers
// passes through it: it is parsed and checked, responses go to their client transactions, and
// requests go to a server transaction and then to a dialog, a call session, a subscription or the
// user agent's own answer.
//
// It emits the socket and registration events, EventNewRTCSession, EventNewOptions,
// EventNewMessage and EventSipEvent on itself. One user agent serves one start: it is not started
// again once stopped.
class UA final : public EventManager, public UaContext, public DialogUa {
public:
    // Loads `settings` into the user agent's own configuration and creates its transport and
    // registrator. Throws ConfigurationError when the configuration does not load.
    UA(const Settings& settings, UaServices services);
    ~UA() override;

    UA(const UA&) = delete;
    UA& operator=(const UA&) = delete;

    void start();
    // Ends every session and subscription, removes the registration and closes the transport, at
    // once or, while transactions or sessions remain, 2000 ms later.
    void stop();

    // Places a call through the installed call-session factory. Throws NotSupportedError when
    // there is none.
    std::shared_ptr<UaSession> call(std::string_view target, const CallOptions& options);
    // A new subscription to `target`, not yet sent. Throws NotSupportedError without a
    // subscriber factory.
    std::shared_ptr<UaSubscriber> subscribe(std::string_view target);

    // Stops registering on later connections and removes the binding. On a stopped user agent
    // it does nothing and reports UnregisterOutcome::stopped.
    void unregister(Registrator::UnregisterDone done);

    bool isRegistered() const;
    bool isConnected() const;
    UAStatus status() const { return status_; }

    // A dial target as a SIP URI in the user's own domain when it names none.
    std::optional<URI> normalizeTarget(std::string_view target) const;

    // Changes "password", "realm", "ha1" (which clears the password), "display_name" or "uri" at
    // run time; false, with an error line, for any other name or a "uri" that does not parse.
    bool set(std::string_view parameter, const std::string& value);

    // The makers of call sessions and subscriptions; until they are installed, incoming calls
    // are refused and none are placed.
    void setCallSessionFactory(std::shared_ptr<CallSessionFactory> factory);
    void setSubscriberFactory(std::shared_ptr<SubscriberFactory> factory);

    const Settings& configuration() const { return configuration_; }
    UAContact& contact() { return *contact_; }
    const UAContact& contact() const { return *contact_; }
    SocketTransport& socketTransport() override { return *socketTransport_; }
    Registrator& registrator() { return *registrator_; }
    DigestCredentialCache& credentialCache() override { return credentialCache_; }
    const TransactionBag& transactions() const { return transactions_; }
    // Hands a secret to the application's sink, when there is one.
    void registerSecret(std::string_view secret) const override;
    // Empty once the user agent is gone; for objects that may outlive it.
    std::weak_ptr<UA*> weakHandle() const { return self_.handle(); }
    std::weak_ptr<const void> lifetime() const override { return self_.handle(); }
    bool isUserClosed() const override { return status_ == UAStatus::userClosed; }
    Credentials accountCredentials() const override;

    // Called by the registrator.
    void registered(const StatusLine& response);
    void unregistered(const std::optional<StatusLine>& response,
                      const std::optional<std::string>& cause);
    void registrationFailed(const std::string& cause, const StatusLine& response);

    // Registries, called by the objects that live in them.
    void newDialog(Dialog& dialog) override;
    void destroyDialog(Dialog& dialog) override;
    void newRTCSession(std::shared_ptr<UaSession> session);
    void destroyRTCSession(const UaSession& session);
    void newSubscriber(std::shared_ptr<UaSubscriber> subscriber);
    void destroySubscriber(const UaSubscriber& subscriber);
    void newOptions(const std::shared_ptr<Options>& applicant,
                    const std::shared_ptr<IncomingRequest>& request);
    void newMessage(const std::shared_ptr<Message>& applicant,
                    const std::shared_ptr<IncomingRequest>& request);
    void destroyOptions(const Applicant& applicant);
    void destroyMessage(const Applicant& applicant);

    std::shared_ptr<UaSession> findSession(std::string_view id) const;
    std::size_t sessionCount() const { return sessions_.size(); }
    std::size_t dialogCount() const { return dialogs_.size(); }

    // UaContext
    const URI& uri() const override { return *configuration_.uri; }
    const std::optional<std::string>& displayName() const override {
        return configuration_.display_name;
    }
    const std::string& callIdPrefix() const override { return configuration_.call_id_prefix; }
    const std::string& userAgent() const override { return configuration_.user_agent; }
    const std::string& viaHost() const override { return configuration_.via_host; }
    bool contactHasGruu() const override { return contact_->hasGruu(); }
    std::shared_ptr<ServerTransaction> findServerTransaction(
        ServerTransactionKind kind, std::string_view branch) const override;
    std::vector<std::shared_ptr<ServerTransaction>> serverTransactions(
        ServerTransactionKind kind) const override;
    bool hasServerTransactionLike(ServerTransactionKind kind,
                                  const IncomingRequest& request) const override;
    Logger& logger() override { return logger_; }
    RandomSource& random() override { return random_; }

    // TransactionUa
    UaContext& context() override { return *this; }
    EventLoop& loop() override { return loop_; }
    void newTransaction(std::shared_ptr<TransactionBase> transaction) override;
    void destroyTransaction(TransactionBase& transaction) override;

    static constexpr std::int64_t kCloseDelayMs = 2000;

private:
    void loadConfig(const Settings& settings);

    void onTransportConnecting();
    void onTransportConnect();
    void onTransportDisconnect(const ErrorCause& cause);
    void onTransportData(const std::string& text);
    void receiveResponse(const std::shared_ptr<IncomingResponse>& response);
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request);
    bool isForUs(const IncomingRequest& request) const;
    // The stateless answer to a request whose top Via has no branch; none for an ACK.
    std::optional<int> answerWithoutTransaction(const IncomingRequest& request) const;
    void createServerTransaction(const std::shared_ptr<IncomingRequest>& request);
    void receiveInDialogRequest(const std::shared_ptr<IncomingRequest>& request);
    void receiveOutOfDialogRequest(const std::shared_ptr<IncomingRequest>& request);
    void receiveReplacingInvite(const std::shared_ptr<IncomingRequest>& request);
    // The INVITE becomes a new incoming call, which ends `replaced` once it is confirmed.
    void replaceCall(const std::shared_ptr<UaSession>& replaced,
                     const std::shared_ptr<IncomingRequest>& request);
    // The live call session whose dialog this is; null for a dialog of a subscription.
    std::shared_ptr<UaSession> sessionOwning(const Dialog& dialog) const;

    UaSession* findSession(std::string_view call_id, std::string_view from_tag,
                           std::string_view to_tag) const;
    Dialog* findDialog(std::string_view call_id, std::string_view from_tag,
                       std::string_view to_tag) const;
    void forgetApplicant(const Applicant& applicant);
    void terminateSessionsAndSubscribers();
    void closeTransport();

    Logger& logger_;
    RandomSource& random_;
    SecretSink* secrets_;
    // Declared first: destroyed last, it cancels every timer the user agent's parts still hold.
    ScopedEventLoop loop_;
    Settings configuration_;
    std::optional<DynamicSettings> dynConfiguration_ = DynamicSettings{};
    std::optional<UAContact> contact_;
    UAStatus status_ = UAStatus::init;
    std::unique_ptr<SocketTransport> socketTransport_;
    TransactionBag transactions_;
    DigestCredentialCache credentialCache_;
    std::unique_ptr<Registrator> registrator_;
    std::map<std::string, std::shared_ptr<UaSession>, std::less<>> sessions_;
    std::map<std::string, Dialog*, std::less<>> dialogs_;
    std::map<std::string, std::shared_ptr<UaSubscriber>, std::less<>> subscribers_;
    std::vector<std::shared_ptr<Applicant>> applicants_;
    std::shared_ptr<CallSessionFactory> callSessions_;
    std::shared_ptr<SubscriberFactory> subscriberFactory_;
    TimerId closeTimer_ = 0;
    bool stopping_ = false;
    WeakSelf<UA> self_{*this};
};

}  // namespace ortane
