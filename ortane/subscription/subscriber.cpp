/*
 * Drives the subscribing side of a dialog-event subscription from subscribe(), terminate(),
 * SUBSCRIBE responses, NOTIFYs and two timers. The first SUBSCRIBE goes out through a
 * RequestSender; its 2xx builds dialog_, and later requests go through that dialog or wait in
 * pending_ until it exists. Expiries from 2xx responses and NOTIFYs feed one refresh timer, which
 * sends headers_ again. Failures, the unsubscribe timeout and a final NOTIFY all meet in
 * dialogTerminated(), which lets go of timers, dialog and registration before emitting
 * EventTerminated. Timer and handler callbacks are wrapped by guarded(), because they may outlive
 * the subscriber.
 */
#include "ortane/subscription/subscriber.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/text.h"
#include "ortane/base/timers.h"
#include "ortane/dialog/dialog.h"
#include "ortane/event_manager/events.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/message/dial_target.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/transaction/request_sender.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

constexpr std::size_t kCallIdLength = 20;
constexpr std::string_view kEventPackage = "dialog";
// The largest delta-seconds value (RFC 3261 section 25.1): larger values are read as this.
constexpr std::int64_t kMaxDeltaSeconds = 4294967295;

// A whole decimal number of seconds, white space around it allowed; none for anything else.
std::optional<std::int64_t> parseDeltaSeconds(std::string_view text) {
    text = trimWhiteSpace(text);
    // The empty check is needed because all_of holds for an empty range. Signs and fractions fail
    // the digit test, so "-5" and "1.5" give none.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char digit : text) {
        // Capping at each digit, not at the end, keeps the product small: it never exceeds
        // 42949672959, so a digit string of any length cannot overflow, and once at the cap the
        // value stays there.
        value = std::min(value * 10 + (digit - '0'), kMaxDeltaSeconds);
    }
    return value;
}

// "450.0" for 900 and "0.5" for 1: half the expiry, in seconds.
std::string halfAsSeconds(std::int64_t expires) {
    // Integer arithmetic alone, so no floating-point formatting gets in: 901 gives 450 and a
    // remainder, hence "450.5".
    return std::to_string(expires / 2) + (expires % 2 == 0 ? ".0" : ".5");
}

// The subscription state a NOTIFY announces. The three RFC 6665 values are matched in any letter
// case; an extension value this subscriber does not know ends the subscription, as RFC 6665 lets
// a subscriber treat it.
SubscriberState notifiedState(std::string_view text, Logger& logger) {
    const std::string value = lowerCaseAscii(text);
    if (value == "active") {
        return SubscriberState::active;
    }
    if (value == "pending") {
        return SubscriberState::pending;
    }
    // Both "terminated" and an unknown value return terminated below; only the unknown one is
    // logged, in the spelling the peer used.
    if (value != "terminated") {
        logger.w("unknown Subscription-State \"" + std::string(text) +
                 "\", taking the subscription as terminated");
    }
    return SubscriberState::terminated;
}

bool isChallenge(int status) {
    return status == 401 || status == 407;
}

}  // namespace

std::string_view toString(SubscriberState state) {
    // There is no default case, so a compiler can warn when a new enumerator lacks a name here;
    // the return after the switch covers values outside the enumeration.
    switch (state) {
        case SubscriberState::init:
            return "SubscriberState.init";
        case SubscriberState::notifyWait:
            return "SubscriberState.notifyWait";
        case SubscriberState::pending:
            return "SubscriberState.pending";
        case SubscriberState::active:
            return "SubscriberState.active";
        case SubscriberState::terminated:
            return "SubscriberState.terminated";
    }
    return "SubscriberState.unknown";
}

std::string_view toString(SubscriberTerminationCode code) {
    switch (code) {
        case SubscriberTerminationCode::subscribeResponseTimeout:
            return "SubscriberTerminationCode.subscribeResponseTimeout";
        case SubscriberTerminationCode::subscribeTransportError:
            return "SubscriberTerminationCode.subscribeTransportError";
        case SubscriberTerminationCode::subscribeNonOkResponse:
            return "SubscriberTerminationCode.subscribeNonOkResponse";
        case SubscriberTerminationCode::subscribeBadOkResponse:
            return "SubscriberTerminationCode.subscribeBadOkResponse";
        case SubscriberTerminationCode::subscribeFailedAuthentication:
            return "SubscriberTerminationCode.subscribeFailedAuthentication";
        case SubscriberTerminationCode::unsubscribeTimeout:
            return "SubscriberTerminationCode.unsubscribeTimeout";
        case SubscriberTerminationCode::receiveFinalNotify:
            return "SubscriberTerminationCode.receiveFinalNotify";
        case SubscriberTerminationCode::receiveBadNotify:
            return "SubscriberTerminationCode.receiveBadNotify";
    }
    return "SubscriberTerminationCode.unknown";
}

std::shared_ptr<Subscriber> Subscriber::create(UA& ua, std::string_view target) {
    // The constructor is private, out of reach of std::make_shared, hence the plain new. Shared
    // ownership from the start is required, since shared_from_this() and weak_from_this() are used
    // throughout.
    return std::shared_ptr<Subscriber>(new Subscriber(ua, target));
}

Subscriber::Subscriber(UA& ua, std::string_view target)
    : EventManager(ua.logger()),
      ua_(&ua),
      uaHandle_(ua.weakHandle()),
      target_(target),
      id_(createRandomToken(ua.random(), kCallIdLength)),
      from_tag_(newTag(ua.random())) {
    // The package name always parses; the parse gives it in the form NOTIFYs are compared in.
    GrammarResult event = Grammar::parse(kEventPackage, "Event", &ua.logger());
    std::shared_ptr<ParsedData> parsed = event ? event.value().asParsedData() : nullptr;
    event_name_ = parsed && parsed->event ? *parsed->event : std::string(kEventPackage);
    // These lines go out unchanged in the initial SUBSCRIBE and each refresh; terminate() works on
    // a copy. They are built last because the Event line needs event_name_.
    headers_ = {"Event: " + event_name_, "Expires: " + std::to_string(kExpires),
                "Contact: " + ua.contact().toString()};
}

Subscriber::~Subscriber() {
    // The loop is reached through the user agent, so once that is gone there is no loop left to
    // clear timers on.
    if (UA* ua = liveUa()) {
        clearTimeout(ua->loop(), expires_timer_);
        clearTimeout(ua->loop(), unsubscribe_timeout_timer_);
    }
}

template <typename Fn>
auto Subscriber::guarded(Fn fn) {
    // Capturing a weak pointer keeps a timer or handler set from holding the subscriber alive, and
    // a callback that comes too late does nothing. The weak pointer is empty until a shared_ptr
    // owns the object, so callbacks wrapped in the constructor would never run.
    return [weak = weak_from_this(), fn = std::move(fn)](auto&&... arguments) {
        if (std::shared_ptr<Subscriber> self = weak.lock()) {
            fn(*self, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

UA* Subscriber::liveUa() const {
    // The weak handle decides, not ua_, which still holds the old address after the user agent is
    // gone. A handle holding null also counts as gone.
    std::shared_ptr<UA*> handle = uaHandle_.lock();
    return handle ? *handle : nullptr;
}

Logger& Subscriber::logger() const {
    return ua_->logger();
}

void Subscriber::subscribe() {
    // Tested before the first log line, because logger() goes through ua_.
    if (liveUa() == nullptr) {
        return;
    }
    logger().d("subscribe()");
    // terminated_ says that terminate() was called, while state_ says whether the subscription has
    // ended; between the two lies the wait for the final NOTIFY.
    if (terminated_) {
        // Refreshing would undo the unsubscribe.
        return;
    }
    // A repeated call in notifyWait takes the second branch and is queued there until the dialog
    // exists, so a second initial SUBSCRIBE is not sent.
    if (state_ == SubscriberState::init) {
        sendInitialSubscribe(headers_);
    } else {
        sendSubsequentSubscribe(headers_);
    }
}

void Subscriber::terminate() {
    UA* ua = liveUa();
    if (ua == nullptr) {
        return;
    }
    logger().d("terminate()");
    if (terminated_) {
        return;
    }
    // Set before anything is sent: scheduleSubscribe() checks it, so neither the 2xx to the
    // unsubscribe nor a later NOTIFY can start the refresh timer again.
    terminated_ = true;
    if (state_ == SubscriberState::terminated) {
        return;
    }
    // An unsubscribing subscription is not refreshed any more.
    clearTimeout(ua->loop(), std::exchange(expires_timer_, kNoTimer));
    std::vector<std::string> headers = headers_;
    for (std::string& line : headers) {
        if (isHeaderLineOf(line, "Expires")) {
            line = "Expires: 0";
        }
    }
    // From init there is nothing to unsubscribe from, so the initial SUBSCRIBE itself goes out
    // with Expires 0.
    if (state_ == SubscriberState::init) {
        sendInitialSubscribe(std::move(headers));
    } else {
        sendSubsequentSubscribe(std::move(headers));
    }
    // Sending may already have ended the subscription, for instance through a transport error. A
    // timer started now would come after dialogTerminated() had done its clearing.
    if (state_ == SubscriberState::terminated) {
        return;
    }
    // The wait runs from this call, even when the unsubscribe is still queued in pending_, so the
    // subscription ends locally although no 2xx ever arrives.
    unsubscribe_timeout_timer_ =
        setTimeout(ua->loop(), guarded([](Subscriber& self) {
                       // The timer has fired, so its id is dropped before dialogTerminated()
                       // clears whatever id is stored.
                       self.unsubscribe_timeout_timer_ = kNoTimer;
                       self.dialogTerminated(SubscriberTerminationCode::unsubscribeTimeout);
                   }),
                   kUnsubscribeTimeoutMs);
}

void Subscriber::sendInitialSubscribe(std::vector<std::string> headers) {
    UA* ua = liveUa();
    if (ua == nullptr) {
        return;
    }
    state_ = SubscriberState::notifyWait;
    std::optional<URI> target = ua->normalizeTarget(target_);
    if (!target) {
        throw TypeError("Invalid target: " + target_);
    }
    OutgoingRequestParams params;
    // Both values were chosen in the constructor, so id() is already the Call-ID under which the
    // first NOTIFY will come.
    params.from_tag = from_tag_;
    params.call_id = id_;
    auto request = std::make_shared<OutgoingRequest>(SipMethod::SUBSCRIBE, std::move(*target), *ua,
                                                     params, std::move(headers));
    // Filed before sending: the first NOTIFY may arrive before the 2xx.
    ua->newSubscriber(shared_from_this());
    RequestSender::create(*ua, std::move(request), outOfDialogHandlers())->send();
}

void Subscriber::sendSubsequentSubscribe(std::vector<std::string> headers) {
    // A refresh can come due, or a listener can call in, after the end; such a request is dropped
    // here.
    if (state_ == SubscriberState::terminated || liveUa() == nullptr) {
        return;
    }
    if (!dialog_) {
        logger().d("enqueue subscribe");
        // Overwrites what was queued. With subscribe() twice and then terminate() before the 2xx,
        // only the lines with "Expires: 0" are left to send.
        pending_ = std::move(headers);
        return;
    }
    DialogRequestOptions options;
    options.extraHeaders = std::move(headers);
    options.eventHandlers = inDialogHandlers();
    dialog_->sendRequest(SipMethod::SUBSCRIBE, std::move(options));
}

std::shared_ptr<EventManager> Subscriber::outOfDialogHandlers() {
    auto handlers = std::make_shared<EventManager>(logger());
    // Out of dialog, one event carries responses of all classes, provisional ones included;
    // receiveSubscribeResponse() sorts them by status.
    handlers->on<EventOnReceiveResponse>(
        guarded([](Subscriber& self, const EventOnReceiveResponse& event) {
            if (event.response) {
                self.receiveSubscribeResponse(*event.response);
            }
        }));
    handlers->on<EventOnRequestTimeout>(
        guarded([](Subscriber& self, const EventOnRequestTimeout&) { self.onRequestTimeout(); }));
    handlers->on<EventOnTransportError>(
        guarded([](Subscriber& self, const EventOnTransportError&) { self.onTransportError(); }));
    return handlers;
}

std::shared_ptr<EventManager> Subscriber::inDialogHandlers() {
    auto handlers = std::make_shared<EventManager>(logger());
    // Success and error responses come as separate events inside the dialog, but both lead to the
    // same status checks as the initial request, so a failed refresh ends the subscription just as
    // a failed first SUBSCRIBE does.
    handlers->on<EventOnSuccessResponse>(
        guarded([](Subscriber& self, const EventOnSuccessResponse& event) {
            self.receiveSubscribeResponse(*event.response);
        }));
    handlers->on<EventOnErrorResponse>(
        guarded([](Subscriber& self, const EventOnErrorResponse& event) {
            self.receiveSubscribeResponse(*event.response);
        }));
    // A 481: the notifier knows the subscription no longer.
    handlers->on<EventOnDialogError>(guarded([](Subscriber& self, const EventOnDialogError&) {
        self.dialogTerminated(SubscriberTerminationCode::subscribeNonOkResponse);
    }));
    handlers->on<EventOnRequestTimeout>(
        guarded([](Subscriber& self, const EventOnRequestTimeout&) { self.onRequestTimeout(); }));
    handlers->on<EventOnTransportError>(
        guarded([](Subscriber& self, const EventOnTransportError&) { self.onTransportError(); }));
    return handlers;
}

void Subscriber::receiveSubscribeResponse(const IncomingResponse& response) {
    if (state_ == SubscriberState::terminated) {
        // Late answers of an ended subscription, the 2xx to its unsubscribe among them.
        return;
    }
    // A response without a status counts as 0 and is then ignored along with the provisional ones.
    const int status = response.status_code.value_or(0);
    // Must come before the check for 300 and above, which would also catch 401 and 407 and log
    // them under the general code.
    if (isChallenge(status)) {
        dialogTerminated(SubscriberTerminationCode::subscribeFailedAuthentication);
        return;
    }
    if (status < 200) {
        return;
    }
    if (status >= 300) {
        dialogTerminated(SubscriberTerminationCode::subscribeNonOkResponse);
        return;
    }
    // Only the first 2xx builds the dialog; the 2xx to a refresh finds it there and goes straight
    // on to rescheduling.
    if (!dialog_ && !createDialog(response)) {
        return;
    }
    scheduleFromResponse(response);
}

bool Subscriber::createDialog(const IncomingResponse& response) {
    try {
        // The Dialog constructor throws when it cannot build a dialog from the response; that ends
        // the subscription here instead of escaping into the response handler.
        dialog_ = std::make_shared<Dialog>(*this, response, DialogRole::UAC);
    } catch (const std::exception& failure) {
        logger().w(failure.what());
        dialogTerminated(SubscriberTerminationCode::subscribeBadOkResponse);
        return false;
    }
    // dialog_ is already set, so a listener that calls subscribe() or terminate() here sends
    // inside the dialog at once instead of queueing.
    emit(EventAccepted{});
    if (pending_) {
        logger().d("dequeue subscribe");
        // The exchange empties pending_ before the send, so the queued request goes out once even
        // if sending calls back into this object.
        sendSubsequentSubscribe(*std::exchange(pending_, std::nullopt));
    }
    // A listener or the send above may have ended the subscription; false then keeps the caller
    // from scheduling a refresh.
    return state_ != SubscriberState::terminated;
}

void Subscriber::scheduleFromResponse(const IncomingResponse& response) {
    std::optional<std::string> header = response.getHeader("Expires");
    if (!header) {
        logger().w("response without Expires header");
        // A 2xx that names no expiry is taken to have granted the 900 seconds asked for.
        header = std::to_string(kExpires);
    }
    std::optional<std::int64_t> expires = parseDeltaSeconds(*header);
    // Zero or an unreadable value schedules nothing. On a first response that leaves
    // expires_timestamp_ empty, and scheduleFromNotify() then goes by the NOTIFY instead.
    if (expires && *expires > 0) {
        scheduleSubscribe(*expires);
    }
}

void Subscriber::scheduleSubscribe(std::int64_t expires) {
    UA* ua = liveUa();
    if (ua == nullptr || terminated_ || state_ == SubscriberState::terminated) {
        return;
    }
    expires = std::clamp<std::int64_t>(expires, 0, kMaxDeltaSeconds);
    // The timestamp marks the full expiry while the timer below runs for half of it;
    // scheduleFromNotify() compares against the full one.
    expires_timestamp_ = ua->loop().monotonicNow() + std::chrono::seconds(expires);
    logger().d("next SUBSCRIBE will be sent in " + halfAsSeconds(expires) + " sec");
    // Whole seconds are halved before the conversion: 900 gives 450000 ms, and 9 gives 4000 ms,
    // which the minimum below raises to 5000.
    std::int64_t delayMs = expires / 2 * 1000;
    if (delayMs < kMinimumRefreshDelayMs) {
        logger().d("expiry of " + std::to_string(expires) + " s is too short to refresh at half, " +
                   "refreshing after " + std::to_string(kMinimumRefreshDelayMs) + " ms");
        delayMs = kMinimumRefreshDelayMs;
    }
    // Clearing first keeps a single refresh timer, whichever of a response or a NOTIFY scheduled
    // last.
    clearTimeout(ua->loop(), expires_timer_);
    expires_timer_ = setTimeout(ua->loop(), guarded([](Subscriber& self) {
                                    self.expires_timer_ = kNoTimer;
                                    self.sendSubsequentSubscribe(self.headers_);
                                }),
                                delayMs);
}

void Subscriber::scheduleFromNotify(std::int64_t expires) {
    UA* ua = liveUa();
    if (ua == nullptr) {
        return;
    }
    // The timestamp is also empty when a NOTIFY overtakes the 2xx. Then there is no dialog either,
    // and scheduling is left to the response.
    if (!expires_timestamp_) {
        // The 2xx scheduled nothing: the NOTIFY's expiry is all there is to go by.
        if (dialog_) {
            scheduleSubscribe(expires);
        }
        return;
    }
    const auto notified = ua->loop().monotonicNow() + std::chrono::seconds(std::clamp<std::int64_t>(
                                                          expires, 0, kMaxDeltaSeconds));
    // Only a clearly earlier end counts. After a grant of 900 s, a NOTIFY one second later with
    // 600 ends 299 s sooner and reschedules; one with 900 ends a second later than recorded and
    // changes nothing, so a NOTIFY never puts the refresh off.
    if (*expires_timestamp_ - notified > std::chrono::milliseconds(kRescheduleMarginMs)) {
        logger().d("update sending re-SUBSCRIBE time");
        scheduleSubscribe(expires);
    }
}

void Subscriber::receiveNotify(const std::shared_ptr<IncomingRequest>& notify) {
    // NOTIFYs arrive by two interfaces, here as a UaSubscriber and in receiveRequest() as the
    // owner of a dialog; one shared handler gives both the same checks and answers.
    receiveNotifyRequest(notify);
}

void Subscriber::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    receiveNotifyRequest(request);
}

void Subscriber::receiveNotifyRequest(const std::shared_ptr<IncomingRequest>& request) {
    // Ending takes the subscriber out of the registry that may hold the last reference.
    std::shared_ptr<Subscriber> keep = shared_from_this();
    // Another method is refused without touching the subscription, unlike a malformed NOTIFY,
    // which ends it.
    if (request->method != SipMethod::NOTIFY) {
        logger().w("received non-NOTIFY request");
        request->reply(405);
        return;
    }
    if (!notifyMatchesSubscription(*request)) {
        return;
    }
    std::optional<GrammarValue> header = request->parseHeader("Subscription-State");
    std::shared_ptr<ParsedData> subscriptionState = header ? header->asParsedData() : nullptr;
    if (!subscriptionState || !subscriptionState->rare().state) {
        logger().w("missed Subscription-State header");
        request->reply(400);
        dialogTerminated(SubscriberTerminationCode::receiveBadNotify);
        return;
    }
    // Answered before any event is emitted, so the reply does not depend on what listeners do.
    request->reply(200);

    // Kept because state_ is overwritten before the events go out: listeners already read the new
    // state, while the old one decides whether there was a change.
    const SubscriberState before = state_;
    const SubscriberState now = notifiedState(*subscriptionState->rare().state, logger());
    // A NOTIFY that comes after the end is still answered 200, but it can neither revive the state
    // nor schedule a refresh.
    if (before != SubscriberState::terminated && now != SubscriberState::terminated) {
        state_ = now;
        if (subscriptionState->expires) {
            scheduleFromNotify(*subscriptionState->expires);
        }
    }
    if (now == SubscriberState::pending && before != SubscriberState::pending) {
        emit(EventPending{});
    } else if (now == SubscriberState::active && before != SubscriberState::active) {
        emit(EventActive{});
    }
    // Comes before the termination below, so the body of a final NOTIFY reaches listeners ahead of
    // EventTerminated.
    if (!request->body.empty()) {
        EventNotify event;
        event.request = request;
        emit(event);
    }
    if (now == SubscriberState::terminated) {
        dialogTerminated(SubscriberTerminationCode::receiveFinalNotify,
                         subscriptionState->rare().reason);
    }
}

// When this returns false the request has been answered and the subscription ended, so the caller
// has only to return.
bool Subscriber::notifyMatchesSubscription(IncomingRequest& request) {
    if (!request.event) {
        logger().w("missed Event header");
        request.reply(400);
        dialogTerminated(SubscriberTerminationCode::receiveBadNotify);
        return false;
    }
    // This subscription has no event id, so a NOTIFY that names one belongs to another.
    if (request.event->event != event_name_ || request.event->params.contains("id")) {
        logger().w("Event header does not match SUBSCRIBE");
        request.reply(489);
        dialogTerminated(SubscriberTerminationCode::receiveBadNotify);
        return false;
    }
    return true;
}

void Subscriber::dialogTerminated(SubscriberTerminationCode code,
                                  std::optional<std::string> reason) {
    // Makes the end happen once. The first cause wins: if the unsubscribe's own request times out
    // before the 30-second timer, that code is logged and later causes stop here.
    if (state_ == SubscriberState::terminated) {
        return;
    }
    // destroySubscriber() may drop the last reference held elsewhere, yet the log line and the
    // event still need this object.
    std::shared_ptr<Subscriber> keep = shared_from_this();
    // Set before the calls below, so that if one of them leads back here, the check above returns
    // at once.
    state_ = SubscriberState::terminated;
    pending_.reset();
    UA* ua = liveUa();
    if (ua != nullptr) {
        clearTimeout(ua->loop(), std::exchange(expires_timer_, kNoTimer));
        clearTimeout(ua->loop(), std::exchange(unsubscribe_timeout_timer_, kNoTimer));
    }
    if (dialog_) {
        dialog_->terminate();
        // The dialog may be the one handing us this NOTIFY: it goes once the current turn is
        // over.
        std::shared_ptr<Dialog> ended = std::exchange(dialog_, nullptr);
        if (ua != nullptr) {
            // The empty task exists only for its capture, which holds the dialog until the loop
            // runs it.
            ua->loop().post([ended] {});
        }
    }
    if (ua != nullptr) {
        ua->destroySubscriber(*this);
        logger().d("subscription ended: " + std::string(toString(code)));
    }
    // Emitted last, when listeners find the state terminated, the dialog released and the
    // registration gone.
    EventTerminated event;
    event.reason = std::move(reason);
    emit(event);
}

void Subscriber::onRequestTimeout() {
    // Serves the initial SUBSCRIBE, refreshes and the unsubscribe alike; there is no retry, one
    // unanswered request ends the subscription.
    dialogTerminated(SubscriberTerminationCode::subscribeResponseTimeout);
}

void Subscriber::onTransportError() {
    dialogTerminated(SubscriberTerminationCode::subscribeTransportError);
}

std::shared_ptr<UaSubscriber> DialogEventSubscriberFactory::subscribe(UA& ua,
                                                                      std::string_view target) {
    // The result is still in state init. The target is first checked by subscribe() or
    // terminate(), so a bad one shows up there, not here.
    return Subscriber::create(ua, target);
}

}  // namespace ortane
