/*
 * Runs a SIP user agent from configuration to shutdown and routes the messages its transport
 * delivers. Text enters through onTransportData, which parses and checks it. A response goes on to
 * the client transaction of its Via branch; a request passes the address checks and the
 * transaction layer before a dialog, session, subscriber, listener or fixed status answers it. The
 * registries of transactions, dialogs, sessions, subscribers and applicants are shared by routing
 * and shutdown, and status_ decides what is still accepted. The constructor must load the
 * configuration before start() can connect, and stop() is final because userClosed is never left.
 */
#include "ortane/ua/ua.h"

#include <exception>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/secret_sink.h"
#include "ortane/base/stack_trace_nj.h"
#include "ortane/base/timers.h"
#include "ortane/dialog/dialog.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/dial_target.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/parser.h"
#include "ortane/message/sanity_check.h"
#include "ortane/transaction/check_transaction.h"
#include "ortane/transaction/invite_client_transaction.h"
#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_client_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "ortane/transaction/server_transaction_lookup.h"
#include "ortane/ua/applicants.h"
#include "ortane/ua/ua_session.h"
#include "ortane/ua/ua_subscriber.h"

namespace ortane {

namespace {

// Turns a missing tag into an empty string, so that it can be appended to a Call-ID to form a
// lookup key.
std::string tagOf(const std::optional<std::string>& tag) {
    return tag.value_or("");
}

// Returns the mapped value by copy, or a value-initialised one (a null pointer for the maps used
// here) when the key is absent. For a map of shared pointers the copy keeps the object alive for
// as long as the caller holds it, even if its entry is erased meanwhile.
template <typename Map>
typename Map::mapped_type findIn(const Map& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

// Whether a Replaces header carries the early-only flag (RFC 3891).
bool isEarlyOnly(const IncomingRequest& request) {
    const std::string replaces = request.getHeader("Replaces").value_or("");
    // A view into the local string above, which must therefore outlive the loop. For
    // "abc;to-tag=1; early-only" the parts are "abc", "to-tag=1" and, once its leading space is
    // trimmed, "early-only", which matches. The comparison is exact, so different case or an added
    // value does not match.
    std::string_view rest = replaces;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        std::string_view part = rest.substr(0, semicolon);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
            part.remove_prefix(1);
        }
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) {
            part.remove_suffix(1);
        }
        if (part == "early-only") {
            return true;
        }
        // Without a further semicolon the rest becomes empty, which ends the loop after the last
        // part.
        rest = semicolon == std::string_view::npos ? "" : rest.substr(semicolon + 1);
    }
    return false;
}

}  // namespace

std::string_view toString(UAStatus status) {
    switch (status) {
        case UAStatus::init:
            return "UAStatus.init";
        case UAStatus::ready:
            return "UAStatus.ready";
        case UAStatus::userClosed:
            return "UAStatus.userClosed";
        case UAStatus::notReady:
            return "UAStatus.notReady";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default, so compilers can warn when a new enumerator is not handled.
    return "UAStatus.unknown";
}

UA::UA(const Settings& settings, UaServices services)
    : EventManager(services.logger),
      logger_(services.logger),
      random_(services.random),
      secrets_(services.secrets),
      loop_(services.loop),
      configuration_(services.random) {
    logger_.d("new() [configuration:" + settings.toString() + "]");
    // The secrets are handed over before loadConfig runs, so the sink already knows them while the
    // configuration is loaded and derived.
    for (const std::string& secret : settings.secretValues()) {
        registerSecret(secret);
    }
    try {
        loadConfig(settings);
    } catch (...) {
        status_ = UAStatus::notReady;
        throw;
    }
    // Created last because it receives a reference to this object, whose configuration, transport
    // and contact exist only after loadConfig has returned.
    registrator_ = std::make_unique<Registrator>(*this);
}

// The scoped loop, destroyed last, cancels whatever timers are still pending.
UA::~UA() = default;

// Fills configuration_ in a fixed order: the plain settings, then the transport built from its
// sockets, then the values derived with the help of that transport, and finally the contact. Any
// failure while the transport is built is logged and reported as a ConfigurationError on
// "sockets".
void UA::loadConfig(const Settings& settings) {
    load(settings, configuration_, logger_);
    configuration_.terminateOnAudioMediaPortZero = settings.terminateOnAudioMediaPortZero;
    try {
        socketTransport_ = std::make_unique<SocketTransport>(
            configuration_.sockets,
            RecoveryOptions{configuration_.connection_recovery_min_interval,
                            configuration_.connection_recovery_max_interval},
            loop_, random_, logger_);
    } catch (const std::exception& failure) {
        logger_.e(std::string("Failed to _loadConfig: ") + failure.what());
        throw ConfigurationError("sockets", configuration_.sockets);
    }
    // The callbacks capture this without any guard. That holds because the user agent owns the
    // transport through socketTransport_.
    socketTransport_->onconnecting = [this](SIPUASocketInterface&, int) {
        onTransportConnecting();
    };
    socketTransport_->onconnect = [this](SocketTransport&) { onTransportConnect(); };
    socketTransport_->ondisconnect = [this](SIPUASocketInterface&, const ErrorCause& cause) {
        onTransportDisconnect(cause);
    };
    socketTransport_->ondata = [this](SocketTransport&, const std::string& text) {
        onTransportData(text);
    };
    // Cleared only now, since both the transport's construction and the error above read the list.
    configuration_.sockets.clear();

    // Needs the transport to exist, because the contact's transport name is worked out from its
    // socket.
    deriveSettings(configuration_,
                   contactTransportName(configuration_.transportType, &socketTransport_->socket()),
                   random_);
    // Dereferences contact_uri, so it has to follow deriveSettings.
    contact_.emplace(*configuration_.contact_uri);
}

// Only the init state opens a connection. In ready there is nothing to open, and in notReady the
// transport's own recovery is left to reconnect, so a second connect() is not issued.
void UA::start() {
    logger_.d("start()");
    if (status_ == UAStatus::userClosed) {
        logger_.d("UA is stopped, not restarted");
        return;
    }
    transactions_ = TransactionBag{};
    // Works on a copy, so that unregister() can switch off later registrations without altering
    // the configured value.
    dynConfiguration_->register_ = configuration_.register_;
    switch (status_) {
        case UAStatus::init:
            socketTransport_->connect();
            break;
        case UAStatus::ready:
            logger_.d("UA is in READY status, not restarted");
            break;
        case UAStatus::notReady:
            logger_.d("ERROR: connection is down, Auto-Recovery system is trying to reconnect");
            break;
        case UAStatus::userClosed:
            break;
    }
}

// Order matters here. The registrator, sessions and subscribers are closed while status_ is not
// yet userClosed, then the applicants, and only then is the status set. The transport goes last,
// so that messages sent by the earlier steps can still leave.
void UA::stop() {
    logger_.d("stop()");
    // An empty dynConfiguration_ is how unregister() and onTransportConnect() recognise a stopped
    // user agent.
    dynConfiguration_.reset();
    if (status_ == UAStatus::userClosed) {
        logger_.d("UA already closed");
        return;
    }
    registrator_->close();
    // Counted before termination, because ending a session may take it out of sessions_. With one
    // call up, the value stays 1 and the delayed close is chosen even if the map is empty by the
    // time it is checked.
    const std::size_t liveSessions = sessions_.size();
    terminateSessionsAndSubscribers();

    // From here on newOptions() and newMessage() take in nothing and forgetApplicant() leaves the
    // set alone; the set is emptied in one go after the loop.
    stopping_ = true;
    // Iterates over a copy whose shared pointers keep each applicant alive while its close() runs.
    for (const auto& applicant : std::vector(applicants_)) {
        try {
            applicant->close();
        } catch (...) {
            // Closing an applicant only takes it out of the set.
        }
    }
    applicants_.clear();
    status_ = UAStatus::userClosed;

    // The transactions are counted after termination, so those started by the closing calls and
    // subscriptions also delay the close. During the delay onTransportData() still passes
    // responses on but drops requests.
    if (transactions_.countTransactions() == 0 && liveSessions == 0) {
        closeTransport();
        return;
    }
    // The callback is bound through self_, the weak handle that is empty once the user agent is
    // gone, rather than through a bare pointer.
    closeTimer_ = setTimeout(loop_, self_.bind([](UA& self) {
        self.logger_.i("Closing connection");
        self.closeTimer_ = kNoTimer;
        self.closeTransport();
    }),
                             kCloseDelayMs);
}

// Ends sessions first and subscribers second. One that throws a std::exception is logged with a
// stack trace and does not keep the others from being ended.
void UA::terminateSessionsAndSubscribers() {
    // The ids are copied because terminate() may erase entries through destroyRTCSession() or
    // destroySubscriber(), which would invalidate an iterator over the map.
    std::vector<std::string> ids;
    for (const auto& [id, session] : sessions_) {
        ids.push_back(id);
    }
    for (const std::string& id : ids) {
        // Looked up again for each id, since ending one session may have removed another. The
        // copied pointer also keeps the session alive until terminate() returns, even if it leaves
        // the map during the call.
        auto session = findIn(sessions_, id);
        if (!session || session->isEnded()) {
            continue;
        }
        logger_.d("closing session " + id);
        try {
            session->terminate();
        } catch (const std::exception& failure) {
            logger_.e(failure.what(), std::string(failure.what()),
                      StackTraceNJ::capture().toString());
        }
    }
    ids.clear();
    for (const auto& [id, subscriber] : subscribers_) {
        ids.push_back(id);
    }
    for (const std::string& id : ids) {
        auto subscriber = findIn(subscribers_, id);
        if (!subscriber) {
            continue;
        }
        logger_.d("closing subscription " + id);
        try {
            subscriber->terminate();
        } catch (const std::exception& failure) {
            logger_.e(failure.what(), std::string(failure.what()),
                      StackTraceNJ::capture().toString());
        }
    }
}

void UA::closeTransport() {
    socketTransport_->disconnect();
}

std::shared_ptr<UaSession> UA::call(std::string_view target, const CallOptions& options) {
    logger_.d("call()");
    if (!callSessions_) {
        throw NotSupportedError("call sessions are not available in this user agent");
    }
    return callSessions_->call(*this, target, options);
}

std::shared_ptr<UaSubscriber> UA::subscribe(std::string_view target) {
    logger_.d("subscribe()");
    if (!subscriberFactory_) {
        throw NotSupportedError("subscriptions are not available in this user agent");
    }
    return subscriberFactory_->subscribe(*this, target);
}

// The callback runs before this method returns when the user agent is stopped; otherwise it is
// passed on to the registrator.
void UA::unregister(Registrator::UnregisterDone done) {
    logger_.d("unregister()");
    if (!dynConfiguration_) {
        logger_.w("unregister() on a stopped user agent: nothing to do");
        done(UnregisterOutcome::stopped);
        return;
    }
    // Cleared before the request is made, so that a reconnect in the meantime does not register
    // again.
    dynConfiguration_->register_ = false;
    registrator_->unregister(std::move(done));
}

bool UA::isRegistered() const {
    return registrator_->registered();
}

bool UA::isConnected() const {
    return socketTransport_->isConnected();
}

std::optional<URI> UA::normalizeTarget(std::string_view target) const {
    // The qualifier selects the free function; the unqualified name would find this member
    // instead.
    return ortane::normalizeTarget(target, configuration_.hostport_params, &logger_);
}

// Changes configuration_ only. accountCredentials() reads it on each call, so new credentials
// apply from the next call on, while copies handed out earlier keep the old values.
bool UA::set(std::string_view parameter, const std::string& value) {
    if (parameter == "password") {
        configuration_.password = value;
        registerSecret(value);
    } else if (parameter == "realm") {
        configuration_.realm = value;
    } else if (parameter == "ha1") {
        configuration_.ha1 = value;
        configuration_.password.reset();
        registerSecret(value);
    } else if (parameter == "display_name") {
        configuration_.display_name = value;
    } else if (parameter == "uri") {
        // Parsed into a local first, so a value that does not parse leaves the current URI in
        // place.
        std::optional<URI> uri = URI::parse(value, &logger_);
        if (!uri) {
            logger_.e("set() | \"uri\" is no SIP URI: " + value);
            return false;
        }
        configuration_.uri = std::move(*uri);
    } else {
        logger_.e("set() | cannot set \"" + std::string(parameter) + "\" parameter in runtime");
        return false;
    }
    return true;
}

void UA::setCallSessionFactory(std::shared_ptr<CallSessionFactory> factory) {
    callSessions_ = std::move(factory);
}

void UA::setSubscriberFactory(std::shared_ptr<SubscriberFactory> factory) {
    subscriberFactory_ = std::move(factory);
}

// Does nothing without a sink or for an empty string, so callers may pass a value without checking
// it first.
void UA::registerSecret(std::string_view secret) const {
    if (secrets_ != nullptr && !secret.empty()) {
        secrets_->registerSecret(secret);
    }
}

Credentials UA::accountCredentials() const {
    Credentials credentials;
    credentials.username = configuration_.authorization_user;
    credentials.password = configuration_.password;
    credentials.realm = configuration_.realm;
    credentials.ha1 = configuration_.ha1;
    return credentials;
}

void UA::registered(const StatusLine& response) {
    EventRegistered event;
    event.cause = ErrorCause{response.status_code, "registered", response.reason_phrase};
    emit(event);
}

// Both arguments may be absent. Without a response or a cause the event carries status 0, the
// cause "unregistered" and an empty reason phrase.
void UA::unregistered(const std::optional<StatusLine>& response,
                      const std::optional<std::string>& cause) {
    EventUnregister event;
    event.cause = ErrorCause{response ? response->status_code : 0, cause.value_or("unregistered"),
                             response ? response->reason_phrase : ""};
    emit(event);
}

void UA::registrationFailed(const std::string& cause, const StatusLine& response) {
    EventRegistrationFailed event;
    event.cause = ErrorCause{response.status_code, cause, response.reason_phrase};
    emit(event);
}

// Files the transaction before the event is emitted, so a listener that looks at transactions()
// finds it there. destroyTransaction() likewise removes first and emits afterwards.
void UA::newTransaction(std::shared_ptr<TransactionBase> transaction) {
    transactions_.addTransaction(std::move(transaction));
    emit(EventNewTransaction{});
}

void UA::destroyTransaction(TransactionBase& transaction) {
    transactions_.removeTransaction(transaction);
    emit(EventTransactionDestroyed{});
}

std::shared_ptr<ServerTransaction> UA::findServerTransaction(ServerTransactionKind kind,
                                                             std::string_view branch) const {
    // Qualified to reach the free function that searches the bag, not this member of the same
    // name.
    return ortane::findServerTransaction(transactions_, kind, branch);
}

bool UA::hasServerTransactionLike(ServerTransactionKind kind,
                                  const IncomingRequest& request) const {
    return ortane::hasServerTransactionLike(transactions_, kind, request);
}

std::vector<std::shared_ptr<ServerTransaction>> UA::serverTransactions(
    ServerTransactionKind kind) const {
    return ortane::serverTransactions(transactions_, kind);
}

// Stores a bare pointer and takes no ownership: the dialog must call destroyDialog() before it
// dies, while its id is still the one it was filed under. A second dialog with the same id
// replaces the entry.
void UA::newDialog(Dialog& dialog) {
    dialogs_[dialog.id().toString()] = &dialog;
}

void UA::destroyDialog(Dialog& dialog) {
    auto found = dialogs_.find(dialog.id().toString());
    // The pointer is compared as well as the id, so a late call from a dialog that has been
    // replaced under its id does not remove the newer one. The session and subscriber registries
    // apply the same test.
    if (found != dialogs_.end() && found->second == &dialog) {
        dialogs_.erase(found);
    }
}

// Files the session before emitting, so a listener can already find it by the id in the event.
void UA::newRTCSession(std::shared_ptr<UaSession> session) {
    const std::string id = session->id();
    sessions_[id] = session;
    emit(EventNewRTCSession(session->rtcSession(), id));
}

void UA::destroyRTCSession(const UaSession& session) {
    auto found = sessions_.find(session.id());
    if (found != sessions_.end() && found->second.get() == &session) {
        sessions_.erase(found);
    }
}

void UA::newSubscriber(std::shared_ptr<UaSubscriber> subscriber) {
    // The id is read before the pointer is moved from.
    const std::string id = subscriber->id();
    subscribers_[id] = std::move(subscriber);
}

void UA::destroySubscriber(const UaSubscriber& subscriber) {
    auto found = subscribers_.find(subscriber.id());
    if (found != subscribers_.end() && found->second.get() == &subscriber) {
        subscribers_.erase(found);
    }
}

// While stopping, the applicant is neither kept nor announced. Otherwise applicants_ shares
// ownership of it until destroyOptions() or stop() lets it go.
void UA::newOptions(const std::shared_ptr<Options>& applicant,
                    const std::shared_ptr<IncomingRequest>& request) {
    if (stopping_) {
        return;
    }
    applicants_.push_back(applicant);
    EventNewOptions event;
    event.request = request;
    event.message = applicant;
    emit(event);
}

void UA::newMessage(const std::shared_ptr<Message>& applicant,
                    const std::shared_ptr<IncomingRequest>& request) {
    if (stopping_) {
        return;
    }
    applicants_.push_back(applicant);
    EventNewMessage event;
    event.request = request;
    event.originator = Originator::remote;
    event.message = applicant;
    emit(event);
}

void UA::destroyOptions(const Applicant& applicant) {
    forgetApplicant(applicant);
}

void UA::destroyMessage(const Applicant& applicant) {
    forgetApplicant(applicant);
}

// Skipped while stopping, since stop() is then closing the applicants and clears the vector
// itself.
void UA::forgetApplicant(const Applicant& applicant) {
    if (stopping_) {
        return;
    }
    std::erase_if(applicants_, [&](const auto& held) { return held.get() == &applicant; });
}

std::shared_ptr<UaSession> UA::findSession(std::string_view id) const {
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

// Sessions are filed under the Call-ID followed by one tag. As either side may have sent the
// request, both tags are tried: Call-ID "abc" with tags "1" and "2" looks for "abc1" and then
// "abc2". The result is a bare pointer that is valid only while the session stays registered.
UaSession* UA::findSession(std::string_view call_id, std::string_view from_tag,
                           std::string_view to_tag) const {
    const std::string callId(call_id);
    if (auto session = findIn(sessions_, callId + std::string(from_tag))) {
        return session.get();
    }
    return findIn(sessions_, callId + std::string(to_tag)).get();
}

// Tries both tag orders, because the sender's From tag can be either the local or the remote one.
// For Call-ID "abc" with from tag "1" and to tag "2" the keys are "abc12" and then "abc21". Null
// when neither is filed.
Dialog* UA::findDialog(std::string_view call_id, std::string_view from_tag,
                       std::string_view to_tag) const {
    const std::string callId(call_id);
    if (Dialog* dialog = findIn(dialogs_, callId + std::string(from_tag) + std::string(to_tag))) {
        return dialog;
    }
    return findIn(dialogs_, callId + std::string(to_tag) + std::string(from_tag));
}

void UA::onTransportConnecting() {
    logger_.d("Transport connecting");
    emit(EventSocketConnecting{});
}

void UA::onTransportConnect() {
    logger_.d("Transport connected");
    // A connection that comes up after stop() must not set the status back to ready or register.
    if (status_ == UAStatus::userClosed) {
        return;
    }
    status_ = UAStatus::ready;
    emit(EventSocketConnected{});
    // Checked after the event, because a listener may have called stop(), which empties
    // dynConfiguration_, or unregister(), which clears the flag.
    if (dynConfiguration_ && dynConfiguration_->register_) {
        registrator_->register_();
    }
}

void UA::onTransportDisconnect(const ErrorCause& cause) {
    // removeAll() hands over the transactions in a collection of its own, so the loop does not
    // walk the bag while the error handlers run.
    for (const auto& transaction : transactions_.removeAll()) {
        transaction->onTransportError();
    }
    EventSocketDisconnected event;
    event.cause = cause;
    emit(event);
    registrator_->onTransportClosed();
    // Runs after the event and the registrator's notice, so listeners still see the previous
    // status. A closed user agent stays closed.
    if (status_ != UAStatus::userClosed) {
        status_ = UAStatus::notReady;
    }
}

void UA::onTransportData(const std::string& text) {
    std::shared_ptr<IncomingMessage> message = parseMessage(text, *this);
    if (!message) {
        return;
    }
    if (message->isRequest()) {
        // A stopped user agent takes no new requests, but responses continue below so that
        // transactions left over from stop() can finish.
        if (status_ == UAStatus::userClosed) {
            return;
        }
        // Set before the sanity check and the routing, so that whatever handles the request finds
        // its transport filled in. The cast relies on isRequest().
        static_cast<IncomingRequest&>(*message).transport = socketTransport_.get();
    }
    if (!sanityCheck(*message, *this, socketTransport_.get())) {
        logger_.w("Incoming message did not pass sanity test, dumping it: \n\n " + text);
        return;
    }
    if (message->isRequest()) {
        receiveRequest(std::static_pointer_cast<IncomingRequest>(message));
    } else {
        receiveResponse(std::static_pointer_cast<IncomingResponse>(message));
    }
}

// Matches by Via branch and by the kind of client transaction that the method calls for. A
// response without branch or method, one to an ACK, or one that matches no transaction is dropped
// silently. A missing status code is passed on as 0.
void UA::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
    if (!response->via_branch || !response->method) {
        return;
    }
    const int status = response->status_code.value_or(0);
    if (*response->method == SipMethod::INVITE) {
        if (auto transaction =
                transactions_.getTransaction<InviteClientTransaction>(*response->via_branch)) {
            transaction->receiveResponse(status, response);
        }
    } else if (*response->method != SipMethod::ACK) {
        if (auto transaction =
                transactions_.getTransaction<NonInviteClientTransaction>(*response->via_branch)) {
            transaction->receiveResponse(status, response);
        }
    }
}

// Compares only the user part of the Request-URI, with the account's URI and with the contact,
// because a request may be addressed to either. The host plays no part, and a URI without a user
// never matches.
bool UA::isForUs(const IncomingRequest& request) const {
    if (!request.ruri || !request.ruri->user()) {
        return false;
    }
    const std::string& user = *request.ruri->user();
    return user == configuration_.uri->user() || user == contact_->uri.user();
}

// Refuses what can be refused without a transaction first, using reply_sl(). Once
// createServerTransaction() has run, answers go through reply() instead. An ACK gets no answer on
// any path, as SIP defines no response to it.
void UA::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    if (!isForUs(*request)) {
        logger_.d("Request-URI does not point to us");
        if (request->method != SipMethod::ACK) {
            request->reply_sl(404);
        }
        return;
    }
    if (request->ruri->scheme() == "sips") {
        request->reply_sl(416);
        return;
    }
    if (!request->via_branch) {
        // Transactions are filed by branch: a request without one (RFC 2543) can join none.
        logger_.d("received request without Via branch, answering it statelessly");
        if (std::optional<int> status = answerWithoutTransaction(*request)) {
            request->reply_sl(*status);
        }
        return;
    }
    // Must come before a transaction is created: true means the request needs no further handling,
    // so no second transaction is made for it and it does not reach a dialog or listener again.
    if (checkTransaction(transactions_, request)) {
        return;
    }
    createServerTransaction(request);

    const std::optional<SipMethod> method = request->method;
    if (method == SipMethod::OPTIONS) {
        if (hasListeners<EventNewOptions>()) {
            // This shared pointer is a temporary. The object lasts beyond the statement only if
            // something else holds it, which is what newOptions() does by putting it into
            // applicants_.
            std::make_shared<Options>(*this)->init_incoming(request);
        } else {
            request->reply(200);
        }
        return;
    }
    if (method == SipMethod::MESSAGE) {
        if (hasListeners<EventNewMessage>()) {
            std::make_shared<Message>(*this)->init_incoming(request);
        } else {
            request->reply(405);
        }
        return;
    }
    // Stands before the To tag test, so a SUBSCRIBE inside a dialog is refused with 405 too.
    if (method == SipMethod::SUBSCRIBE) {
        request->reply(405);
        return;
    }
    // A To tag marks a request inside an existing dialog; one without it may start something new.
    if (request->to_tag) {
        receiveInDialogRequest(request);
    } else {
        receiveOutOfDialogRequest(request);
    }
}

// Follows the routing of receiveRequest() and its helpers, so a change there has to be made here
// as well. Where that path would hand the request to something that needs a transaction the answer
// is 400; otherwise it is the status that path would give. An OPTIONS, for example, gets 200
// without a listener and 400 with one.
std::optional<int> UA::answerWithoutTransaction(const IncomingRequest& request) const {
    // What only a transaction can serve: a call, a dialog's or a subscription's request, or one
    // that a listener takes.
    constexpr int kNeedsTransaction = 400;
    const std::optional<SipMethod> method = request.method;
    if (method == SipMethod::ACK) {
        return std::nullopt;
    }
    if (method == SipMethod::OPTIONS) {
        return hasListeners<EventNewOptions>() ? kNeedsTransaction : 200;
    }
    if (method == SipMethod::MESSAGE) {
        return hasListeners<EventNewMessage>() ? kNeedsTransaction : 405;
    }
    if (method == SipMethod::SUBSCRIBE) {
        return 405;
    }
    const std::string call_id = request.call_id.value_or("");
    // With a To tag, a request that a known dialog could take, or a NOTIFY for a known subscriber,
    // gets 400. Anything else gets 481, as in receiveInDialogRequest().
    if (request.to_tag) {
        const bool served =
            (request.from_tag && findDialog(call_id, *request.from_tag, *request.to_tag)) ||
            (method == SipMethod::NOTIFY && findIn(subscribers_, call_id));
        return served ? kNeedsTransaction : 481;
    }
    if (method == SipMethod::BYE || method == SipMethod::CANCEL) {
        // No INVITE without a branch ever has a transaction that a CANCEL could end.
        return 481;
    }
    if (method == SipMethod::INVITE || method == SipMethod::NOTIFY) {
        return kNeedsTransaction;
    }
    return 405;
}

// Creates no transaction for an ACK, which is never answered, nor for a CANCEL, which concerns the
// transaction of its INVITE. A request whose method is empty differs from both, so it gets a
// non-INVITE transaction and can be answered with 405.
void UA::createServerTransaction(const std::shared_ptr<IncomingRequest>& request) {
    if (request->method == SipMethod::INVITE) {
        InviteServerTransaction::create(*this, *socketTransport_, request);
    } else if (request->method != SipMethod::ACK && request->method != SipMethod::CANCEL) {
        NonInviteServerTransaction::create(*this, *socketTransport_, request);
    }
}

// Expects to_tag to be set, as the caller has checked, and dereferences it. Dialogs are tried
// first; a NOTIFY that matches none can still reach a subscriber filed under its Call-ID, which
// matters because a NOTIFY may arrive before the dialog is established.
void UA::receiveInDialogRequest(const std::shared_ptr<IncomingRequest>& request) {
    const std::string call_id = request->call_id.value_or("");
    if (request->from_tag) {
        if (Dialog* dialog = findDialog(call_id, *request->from_tag, *request->to_tag)) {
            dialog->receiveRequest(request);
            return;
        }
    }
    if (request->method == SipMethod::NOTIFY) {
        if (auto subscriber = findIn(subscribers_, call_id)) {
            subscriber->receiveNotify(request);
            return;
        }
        logger_.d("received NOTIFY request for a non existent subscription");
        ReplyOptions options;
        options.reason_phrase = "Subscription does not exist";
        request->reply(481, std::move(options));
        return;
    }
    if (request->method != SipMethod::ACK) {
        request->reply(481);
    }
}

void UA::receiveOutOfDialogRequest(const std::shared_ptr<IncomingRequest>& request) {
    const std::optional<SipMethod> method = request->method;
    if (method == SipMethod::INVITE) {
        if (request->hasHeader("Replaces")) {
            receiveReplacingInvite(request);
        } else if (callSessions_) {
            callSessions_->receiveInvite(*this, request);
        } else {
            logger_.w("incoming call refused: this user agent has no call sessions");
            request->reply(480);
        }
    } else if (method == SipMethod::BYE) {
        request->reply(481);
    } else if (method == SipMethod::CANCEL) {
        // A CANCEL repeats the Call-ID and From tag of its INVITE, which together form the key of
        // the incoming session. The empty To tag makes the second lookup use the bare Call-ID.
        // Without a session it is only logged.
        if (UaSession* session =
                findSession(request->call_id.value_or(""), tagOf(request->from_tag), "")) {
            session->receiveRequest(request);
        } else {
            logger_.d("received CANCEL request for a non existent session");
        }
    } else if (method == SipMethod::ACK) {
        // An ACK outside any dialog belongs to nobody.
    } else if (method == SipMethod::NOTIFY) {
        EventSipEvent event;
        event.request = request;
        // The listeners run before the 200 is sent, and the answer does not depend on whether
        // there are any.
        emit(event);
        request->reply(200);
    } else {
        request->reply(405);
    }
}

// The checks run from the dialog outwards: 481 for missing ids or an unknown dialog, 603 for one
// whose owner has ended, 481 for an early or a subscription's dialog, 486 for a confirmed dialog
// when early-only was asked for, and 480 without a session factory. The order decides which status
// wins, so an ended call gives 603 even with early-only.
void UA::receiveReplacingInvite(const std::shared_ptr<IncomingRequest>& request) {
    const ParsedData* replaces = request->replaces.get();
    Dialog* dialog = nullptr;
    if (replaces) {
        const RareParsedFields& ids = replaces->rare();
        if (ids.call_id && ids.from_tag && ids.to_tag) {
            dialog = findDialog(*ids.call_id, *ids.from_tag, *ids.to_tag);
        }
    }
    if (dialog == nullptr) {
        request->reply(481);
        return;
    }
    if (dialog->owner().isEnded()) {
        request->reply(603);
        return;
    }
    // RFC 3891: the confirmed dialog of a call is replaced by a new incoming call, which ends the
    // old one once it is confirmed. Early dialogs and dialogs of subscriptions are not replaced.
    std::shared_ptr<UaSession> replaced = sessionOwning(*dialog);
    if (!replaced || dialog->state() != DialogState::confirmed) {
        request->reply(481);
        return;
    }
    if (isEarlyOnly(*request)) {
        request->reply(486);
        return;
    }
    if (!callSessions_) {
        request->reply(480);
        return;
    }
    replaceCall(replaced, request);
}

// The old call is told first, then the INVITE is taken like any incoming call, and the new session
// is found again by its id, the Call-ID plus the From tag.
void UA::replaceCall(const std::shared_ptr<UaSession>& replaced,
                     const std::shared_ptr<IncomingRequest>& request) {
    logger_.d("INVITE replaces the dialog of session " + replaced->id());
    EventReplaces replacing;
    replacing.request = request;
    replaced->eventManager().emit(replacing);
    callSessions_->receiveInvite(*this, request);
    auto replacement = findSession(request->call_id.value_or("") + tagOf(request->from_tag));
    // If the INVITE left no session behind, or the id leads back to the old one, nothing is hooked
    // up and the old call carries on.
    if (!replacement || replacement == replaced) {
        return;
    }
    // Held weakly, so that the handler stored with the new session does not keep the old one
    // alive. If the old call ends by itself first, the handler does nothing.
    std::weak_ptr<UaSession> weakReplaced = replaced;
    replacement->eventManager().on<EventCallConfirmed>([weakReplaced](const EventCallConfirmed&) {
        if (auto old = weakReplaced.lock(); old && !old->isEnded()) {
            old->terminate();
        }
    });
}

std::shared_ptr<UaSession> UA::sessionOwning(const Dialog& dialog) const {
    for (const auto& [id, session] : sessions_) {
        // Both sides are compared as DialogOwner pointers, because the address of a base part may
        // differ from that of the whole object.
        if (static_cast<const DialogOwner*>(session.get()) == &dialog.owner()) {
            return session;
        }
    }
    return nullptr;
}

}  // namespace ortane
