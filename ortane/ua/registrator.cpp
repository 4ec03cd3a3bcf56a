/*
 * Keeps one contact bound at a SIP registrar by sending REGISTER requests and turning their
 * outcomes into state, timers and reports to the user agent. register_() sends through
 * sendRegister(); an accepted answer normally arms a refresh timer and an expiry timer, and the
 * refresh leads back to register_(). Handlers can fire after their request has lost its meaning,
 * so generation_ is raised when a request starts or is given up, and handlers holding an older
 * number leave the registration flags alone. A removal is a REGISTER with expiry 0; unregister()
 * calls made during an ordinary REGISTER are queued until it ends.
 */
#include "ortane/ua/registrator.h"

#include <algorithm>
#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/status_codes.h"
#include "ortane/base/timers.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/grammar/name_addr_header.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/transaction/request_sender.h"
#include "ortane/ua/config.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_contact.h"

namespace ortane {

namespace {

constexpr std::size_t kCallIdLength = 22;

// Status lines made up locally when the registrar sent nothing. Two of them share 408, so only the
// reason phrase tells a time-out from a lapsed registration.
const StatusLine kConnectionError{500, "Connection Error"};
const StatusLine kRequestTimeout{408, "Request Timeout"};
const StatusLine kRegistrationExpired{408, "Registration expired"};

// Drops every double quote, inner ones included: GRUU values come as quoted strings and are stored
// bare.
std::string withoutQuotes(std::string text) {
    std::erase(text, '"');
    return text;
}

// The contact of ours among the response's Contact values: the first with our contact's user.
const NameAddrHeader* ownContact(const IncomingResponse& response, const URI& ownUri) {
    const HeaderEntries* contacts = response.headers().find("Contact");
    if (contacts == nullptr) {
        return nullptr;
    }
    // A registrar lists all bindings of the address of record, other devices' too, so ours has to
    // be picked out. Only the user part is compared; entries that do not parse as a name-addr are
    // skipped. The returned pointer belongs to the response and must not outlive it.
    for (const HeaderEntry& entry : *contacts) {
        const NameAddrHeader* contact = entry.parsed ? entry.parsed->asNameAddr() : nullptr;
        if (contact != nullptr && contact->uri().user() == ownUri.user()) {
            return contact;
        }
    }
    return nullptr;
}

// The granted lifetime: the contact's expires parameter, else the Expires header, else what we
// asked for. A value that is no number counts as 0.
std::int64_t grantedLifetime(const NameAddrHeader& contact, const IncomingResponse& response,
                             int requested) {
    if (contact.hasParam("expires")) {
        // The parameter wins even when it is unusable: "expires=120" beside "Expires: 600" gives
        // 120, and "expires=abc" gives 0, which onAccepted() turns into a failure, without a look
        // at the header.
        return leadingInteger(contact.getParam("expires").value_or("")).value_or(0);
    }
    if (auto header = response.getHeader("Expires")) {
        return leadingInteger(*header).value_or(0);
    }
    return requested;
}

}  // namespace

StatusLine StatusLine::of(const IncomingResponse& response) {
    // A missing status code becomes 0, which the response handlers treat like a provisional answer
    // because it is below 200.
    return StatusLine{response.status_code.value_or(0), response.reason_phrase.value_or("")};
}

std::string_view toString(UnregisterOutcome outcome) {
    switch (outcome) {
        case UnregisterOutcome::removed:
            return "UnregisterOutcome.removed";
        case UnregisterOutcome::notRegistered:
            return "UnregisterOutcome.notRegistered";
        case UnregisterOutcome::failed:
            return "UnregisterOutcome.failed";
        case UnregisterOutcome::stopped:
            return "UnregisterOutcome.stopped";
    }
    // Reached only for a value outside the enumerators. With no default label, compilers can still
    // warn when a new enumerator lacks its case.
    return "UnregisterOutcome.unknown";
}

// A removing REGISTER in flight and everyone waiting for its outcome.
struct Registrator::Removal {
    // The value of generation_ when the removal started; a difference later means that something
    // newer has overtaken it.
    std::int64_t generation = 0;
    std::vector<UnregisterDone> waiting;
    // Set once, before the outcome is delivered. The handlers share this record after removal_ is
    // cleared, and the flag keeps them from delivering a second one.
    bool done = false;
};

// Needs `registrar_server` and `uri` to be set, as both are dereferenced here, so deriveSettings()
// has to run first. One Call-ID serves the object's whole life, with cseq_ rising within it, which
// lets the registrar order the requests.
Registrator::Registrator(UA& ua)
    : ua_(ua),
      registrar_(*ua.configuration().registrar_server),
      expires_(ua.configuration().register_expires),
      call_id_(createRandomToken(ua.random(), kCallIdLength)),
      to_uri_(*ua.configuration().uri),
      extraHeaders_(ua.configuration().register_extra_headers) {
    contact_ = ua_.contact().toString() + ";+sip.ice";
    setExtraContactUriParams(
        ua_.configuration().register_extra_contact_uri_params.value_or(ParameterList{}));
    // Added as plain text after the URI parameters are in place. With instance id "1b2c" the value
    // ends in ;+sip.ice;reg-id=1;+sip.instance="<urn:uuid:1b2c>".
    contact_ += ";reg-id=1";
    contact_ +=
        ";+sip.instance=\"<urn:uuid:" + ua_.configuration().instance_id.value_or("") + ">\"";
}

Registrator::~Registrator() {
    // Uses the user agent's loop, so the user agent must still be usable when this object is
    // destroyed.
    clearTimers();
    // Nobody may wait for an outcome that can no longer come.
    std::vector<UnregisterDone> waiting = std::exchange(waitingForRegister_, {});
    if (removal_ && !removal_->done) {
        // Marked first, so that a handler still holding this removal reports nothing more.
        removal_->done = true;
        for (auto& done : removal_->waiting) {
            waiting.push_back(std::move(done));
        }
    }
    for (const auto& done : waiting) {
        done(UnregisterOutcome::stopped);
    }
}

// Parses contact_, edits its URI and writes it back as text. If the text does not parse, contact_
// stays as it was and the parameters are dropped. Nothing is sent: the change shows in the next
// REGISTER.
void Registrator::setExtraContactUriParams(const ParameterList& parameters) {
    std::optional<NameAddrHeader> contact = NameAddrHeader::parse(contact_, &ua_.logger());
    if (!contact) {
        return;
    }
    for (const auto& [name, value] : parameters) {
        contact->uri().setParam(name, value);
    }
    contact_ = contact->toString();
}

std::shared_ptr<OutgoingRequest> Registrator::makeRegister(int expires) {
    std::vector<std::string> extraHeaders = extraHeaders_.value_or(std::vector<std::string>{});
    // The lifetime goes out twice, as Contact parameter and as Expires header: 600 gives
    // ";expires=600" and "Expires: 600", and a removal gives 0 in both.
    extraHeaders.push_back("Contact: " + contact_ + ";expires=" + std::to_string(expires));
    extraHeaders.push_back("Expires: " + std::to_string(expires));
    OutgoingRequestParams params;
    params.to_uri = to_uri_;
    params.call_id = call_id_;
    params.cseq = ++cseq_;
    return std::make_shared<OutgoingRequest>(SipMethod::REGISTER, registrar_, ua_, params,
                                             std::move(extraHeaders));
}

void Registrator::register_() {
    if (registering_) {
        ua_.logger().d("Register request in progress...");
        return;
    }
    // The new number makes the handlers of all earlier REGISTERs stale.
    sendRegister(++generation_);
}

void Registrator::sendRegister(std::int64_t generation) {
    auto request = makeRegister(expires_);
    ua_.logger().w("Contact: " + contact_);

    // A REGISTER's handlers act only while it is the latest one and has no final answer yet: the
    // transport error of a transaction that already delivered its 200 says nothing.
    auto answered = std::make_shared<bool>(false);
    auto isCurrent = [generation, answered](const Registrator& self) {
        return self.generation_ == generation && !*answered;
    };
    auto handlers = std::make_shared<EventManager>(ua_.logger());
    handlers->on<EventOnAuthenticated>(
        self_.bind([isCurrent](Registrator& self, const EventOnAuthenticated&) {
            if (isCurrent(self)) {
                // Keeps the counter in step with the authenticated resend. The response handler
                // below compares against it, and the next makeRegister() counts on from it.
                ++self.cseq_;
            }
        }));
    handlers->on<EventOnTransportError>(
        self_.bind([isCurrent](Registrator& self, const EventOnTransportError&) {
            if (isCurrent(self)) {
                self.registrationFailure(kConnectionError, "Connection Error", false);
            }
        }));
    handlers->on<EventOnRequestTimeout>(
        self_.bind([isCurrent](Registrator& self, const EventOnRequestTimeout&) {
            if (isCurrent(self)) {
                self.registrationFailure(kRequestTimeout, "Request Timeout", false);
            }
        }));
    handlers->on<EventOnReceiveResponse>(
        self_.bind([isCurrent, answered](Registrator& self, const EventOnReceiveResponse& event) {
            if (!isCurrent(self) || !event.response || event.response->cseq != self.cseq_) {
                return;
            }
            if (event.response->status_code.value_or(0) >= 200) {
                *answered = true;
            }
            // Handled before onResponse(), which would derive the cause from the status code alone
            // and hide that the challenge was unreadable.
            if (event.malformed_challenge) {
                self.ua_.logger().e("the registrar's challenge cannot be answered: " +
                                    *event.malformed_challenge);
                self.registrationFailure(StatusLine::of(*event.response), kMalformedChallenge);
                return;
            }
            self.onResponse(*event.response);
        }));

    auto sender = RequestSender::create(ua_, std::move(request), std::move(handlers));
    // Set before send(), so that a failure reported from inside send() can clear it; set
    // afterwards, it would stay true and block later register_() calls.
    registering_ = true;
    sender->send();
}

void Registrator::onResponse(const IncomingResponse& response) {
    const int status = response.status_code.value_or(0);
    // A provisional answer changes nothing: registering_ stays true and the final answer is still
    // awaited.
    if (status < 200) {
        return;
    }
    if (status == 423) {
        retryWithMinExpires(response);
    } else if (status >= 300) {
        // Redirects (3xx) are not followed; they count as failures like 4xx to 6xx.
        registrationFailure(StatusLine::of(response), sipErrorCause(status));
    } else {
        onAccepted(response);
    }
}

void Registrator::retryWithMinExpires(const IncomingResponse& response) {
    const std::optional<std::string> header = response.getHeader("Min-Expires");
    const std::optional<std::int64_t> minExpires = header ? leadingInteger(*header) : std::nullopt;
    // Only a larger lifetime is worth a retry: with 600 asked, "Min-Expires: 1800" asks again for
    // 1800, while 300, no number or no header ends in failure. The raised value stays for later
    // REGISTERs. The lower clamp matters for small values: 5 asked and 7 demanded gives 10.
    if (minExpires && *minExpires > expires_) {
        expires_ = static_cast<int>(std::clamp<std::int64_t>(*minExpires, kMinimumExpires,
                                                             std::numeric_limits<int>::max()));
        // register_() returns without sending while this is true.
        registering_ = false;
        register_();
        return;
    }
    ua_.logger().d("423 response received for REGISTER without Min-Expires");
    registrationFailure(StatusLine::of(response), kSipFailureCode);
}

void Registrator::onAccepted(const IncomingResponse& response) {
    registering_ = false;
    if (!response.hasHeader("Contact")) {
        registrationFailure(StatusLine::of(response), "REGISTER response has no Contact");
        return;
    }
    const NameAddrHeader* contact = ownContact(response, ua_.contact().uri);
    if (contact == nullptr) {
        registrationFailure(StatusLine::of(response), "REGISTER response has no matching Contact");
        return;
    }
    const std::int64_t lifetime = grantedLifetime(*contact, response, expires_);
    if (lifetime <= 0) {
        registrationFailure(StatusLine::of(response), "REGISTER response has invalid expiration");
        return;
    }
    // Comes after the checks above, so a 2xx without a usable contact or lifetime goes through
    // registrationFailure(), which settles the waiting callers itself.
    if (!waitingForRegister_.empty()) {
        // Someone asked to unregister meanwhile: the binding this created goes again at once.
        registered_ = true;
        settleWaiting(std::nullopt);
        return;
    }

    // The old timers go first, because armTimers() overwrites their ids and they could no longer
    // be cancelled.
    clearTimers();
    armTimers(lifetime);
    // Stored before the user agent is told, so its registered() report finds them in place. An
    // answer without the parameter leaves the earlier value.
    if (contact->hasParam("temp-gruu")) {
        ua_.contact().temp_gruu = withoutQuotes(contact->getParam("temp-gruu").value_or(""));
    }
    if (contact->hasParam("pub-gruu")) {
        ua_.contact().pub_gruu = withoutQuotes(contact->getParam("pub-gruu").value_or(""));
    }
    // Already true when a refresh is answered, so renewals are not reported again.
    if (!registered_) {
        registered_ = true;
        ua_.registered(StatusLine::of(response));
    }
}

void Registrator::armTimers(std::int64_t lifetimeSeconds) {
    const std::int64_t lifetimeMs = lifetimeSeconds * 1000;
    expirationTimer_ = setTimeout(
        ua_.loop(), self_.bind([](Registrator& self) { self.onExpirationTimer(); }), lifetimeMs);
    // A lifetime of 600 s refreshes after 595000 ms and 10 s after 5000 ms. Below 10 s it is 80
    // percent: 3 s gives 2400 ms, where the fixed margin would give a negative delay.
    const std::int64_t refreshMs =
        lifetimeSeconds < kMinimumExpires ? lifetimeSeconds * 800 : lifetimeMs - kRefreshMarginMs;
    registrationTimer_ = setTimeout(
        ua_.loop(), self_.bind([](Registrator& self) { self.onRefreshTimer(); }), refreshMs);
}

void Registrator::clearTimers() {
    clearTimeout(ua_.loop(), registrationTimer_);
    registrationTimer_ = kNoTimer;
    clearTimeout(ua_.loop(), expirationTimer_);
    expirationTimer_ = kNoTimer;
}

void Registrator::onRefreshTimer() {
    registrationTimer_ = kNoTimer;
    // With a listener, only the event goes out and the application has to call register_() itself;
    // otherwise the expiry timer ends the registration.
    if (ua_.hasListeners<EventRegistrationExpiring>()) {
        ua_.emit(EventRegistrationExpiring{});
        return;
    }
    register_();
}

void Registrator::onExpirationTimer() {
    expirationTimer_ = kNoTimer;
    if (registering_) {
        // A registrar that answers the refresh late has still renewed the binding; the refresh's
        // own transaction bounds the wait and reports a failure when no answer comes.
        ua_.logger().d("registration expired while its refresh is in flight, waiting for it");
        return;
    }
    registrationFailure(kRegistrationExpired, "Registration expired", false);
}

// Shared end of every failed REGISTER. A 403 to a first REGISTER gives waiting callers
// notRegistered with nothing sent; after a time-out they go on to a removal, since the binding may
// exist. A failed refresh also reports the loss of the registration.
void Registrator::registrationFailure(const StatusLine& response, std::string_view cause,
                                      bool registrarAnswered) {
    // Without an answer from the registrar, the REGISTER may still have made a binding.
    const bool bindingMayExist = registered_ || !registrarAnswered;
    // Makes late events of this REGISTER stale. The flags and timers are reset before the user
    // agent is told, so it can call register_() from its callback without being turned away.
    ++generation_;
    clearTimers();
    registering_ = false;
    const std::string causeText(cause);
    ua_.registrationFailed(causeText, response);
    if (registered_) {
        registered_ = false;
        ua_.unregistered(response, causeText);
    }
    settleWaiting(bindingMayExist ? std::nullopt : std::optional(UnregisterOutcome::notRegistered));
}

void Registrator::settleWaiting(std::optional<UnregisterOutcome> outcome) {
    // Emptied before any callback runs, so an unregister() made from a callback cannot change the
    // list being walked.
    std::vector<UnregisterDone> waiting = std::exchange(waitingForRegister_, {});
    if (waiting.empty()) {
        return;
    }
    if (outcome) {
        for (const auto& done : waiting) {
            done(*outcome);
        }
        return;
    }
    // No outcome means that a binding may exist. The flag is forced because startRemoval() sends
    // nothing while it is false.
    registered_ = true;
    startRemoval(std::move(waiting));
}

// `done` must hold a callable, as calling an empty std::function throws. It may run before this
// returns, for instance when nothing is registered.
void Registrator::unregister(UnregisterDone done) {
    if (removal_) {
        removal_->waiting.push_back(std::move(done));
        return;
    }
    if (registering_) {
        ua_.logger().d("unregister() waits for the REGISTER in flight");
        waitingForRegister_.push_back(std::move(done));
        return;
    }
    startRemoval({std::move(done)});
}

void Registrator::startRemoval(std::vector<UnregisterDone> waiting) {
    // Taken even when nothing gets sent: handlers of an earlier REGISTER must not act on the state
    // from here on.
    const std::int64_t generation = ++generation_;
    registering_ = false;
    clearTimeout(ua_.loop(), expirationTimer_);
    expirationTimer_ = kNoTimer;
    if (!registered_) {
        ua_.logger().d("already unregistered");
        for (const auto& done : waiting) {
            done(UnregisterOutcome::notRegistered);
        }
        return;
    }
    // Cleared when the removal starts, not when it is answered, so registered() is false while the
    // request is under way.
    registered_ = false;
    clearTimeout(ua_.loop(), registrationTimer_);
    registrationTimer_ = kNoTimer;

    auto request = makeRegister(0);

    auto removal = std::make_shared<Removal>();
    removal->generation = generation;
    removal->waiting = std::move(waiting);
    // Stored before send(), so that finishRemoval() can clear it even if the outcome arrives
    // inside send().
    removal_ = removal;

    auto handlers = std::make_shared<EventManager>(ua_.logger());
    handlers->on<EventOnReceiveResponse>(
        self_.bind([removal](Registrator& self, const EventOnReceiveResponse& event) {
            if (removal->done || !event.response) {
                return;
            }
            // A newer REGISTER or a closed transport has taken over the state. The waiting callers
            // still get an outcome, but the user agent gets no report, which would contradict the
            // newer state.
            if (self.generation_ != removal->generation) {
                self.finishRemoval(removal, UnregisterOutcome::failed);
                return;
            }
            const int status = event.response->status_code.value_or(0);
            if (status < 200) {
                return;
            }
            const StatusLine response = StatusLine::of(*event.response);
            if (status < 300) {
                self.unregistered(response, std::nullopt);
                self.finishRemoval(removal, UnregisterOutcome::removed);
            } else {
                self.unregistered(response, std::string(sipErrorCause(status)));
                self.finishRemoval(removal, UnregisterOutcome::failed);
            }
        }));
    handlers->on<EventOnAuthenticated>(
        self_.bind([removal](Registrator& self, const EventOnAuthenticated&) {
            if (self.generation_ == removal->generation) {
                ++self.cseq_;
            }
        }));
    // Builds the handler for both ways of ending without an answer; the two differ only in the
    // cause text. The callers get `failed` even when the removal is stale, the user agent a report
    // only when it is current.
    auto lost = [removal](const char* cause) {
        return [removal, cause](Registrator& self) {
            if (removal->done) {
                return;
            }
            if (self.generation_ == removal->generation) {
                self.unregistered(std::nullopt, std::string(cause));
            }
            self.finishRemoval(removal, UnregisterOutcome::failed);
        };
    };
    handlers->on<EventOnTransportError>(
        self_.bind([onLost = lost("Connection Error")](
                       Registrator& self, const EventOnTransportError&) { onLost(self); }));
    handlers->on<EventOnRequestTimeout>(
        self_.bind([onLost = lost("Request Timeout")](
                       Registrator& self, const EventOnRequestTimeout&) { onLost(self); }));

    RequestSender::create(ua_, std::move(request), std::move(handlers))->send();
}

void Registrator::finishRemoval(const std::shared_ptr<Removal>& removal,
                                UnregisterOutcome outcome) {
    if (removal->done) {
        return;
    }
    removal->done = true;
    // Cleared before the callbacks, so that an unregister() from one of them starts afresh instead
    // of adding itself to the finished list being walked below.
    if (removal_ == removal) {
        removal_.reset();
    }
    for (const auto& done : removal->waiting) {
        done(outcome);
    }
}

void Registrator::unregistered(const std::optional<StatusLine>& response,
                               const std::optional<std::string>& cause) {
    // The removal's handlers check the generation before calling this, so the flags of a newer
    // REGISTER are not wiped.
    registering_ = false;
    registered_ = false;
    ua_.unregistered(response, cause);
}

// Sends no removal, as there is no connection to carry it. Answers to an earlier REGISTER are
// ignored from now on, and a removal in flight ends as `failed` at its next response, time-out or
// transport error.
void Registrator::onTransportClosed() {
    ++generation_;
    clearTimers();
    registering_ = false;
    if (registered_) {
        registered_ = false;
        ua_.unregistered(std::nullopt, std::nullopt);
    }
}

void Registrator::close() {
    clearTimers();
    if (removal_) {
        // The removal in flight goes on; its outcome still reaches whoever waits for it.
        return;
    }
    // A REGISTER in flight counts too, since the registrar may accept it although its answer will
    // now be ignored. Read before registering_ is cleared below.
    const bool bindingMayExist = registered_ || registering_;
    ++generation_;
    registering_ = false;
    if (!bindingMayExist) {
        return;
    }
    // Makes startRemoval() send even if only a REGISTER was in flight. The list taken next may be
    // empty; the removal then goes out with nobody waiting.
    registered_ = true;
    std::vector<UnregisterDone> waiting = std::exchange(waitingForRegister_, {});
    startRemoval(std::move(waiting));
}

}  // namespace ortane
