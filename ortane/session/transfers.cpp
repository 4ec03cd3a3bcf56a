/*
 * Handles call transfer in both directions within a dialog. For an outgoing transfer, refer()
 * sends a REFER through a ReferSubscriber, files it in referSubscribers_ while it is unfinished,
 * and receiveNotify() routes the peer's NOTIFY requests to it. For an incoming one, receiveRefer()
 * checks the request, answers 202 and emits an event; when the application calls the event's
 * accept, followTransfer() places the new call and its progress goes back to the peer through a
 * ReferNotifier. Accept may run long after receiveRefer() has returned, so followTransfer() looks
 * at the old call's state first.
 */
#include "ortane/session/transfers.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/percent_encoding.h"
#include "ortane/event_manager/events.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/message/dial_target.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/call_options.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/session/refer_notifier.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_session.h"

namespace ortane {

namespace {

// Shared by both directions: refer() asks before sending, followTransfer() when the application
// accepts.
bool mayTransfer(RtcSessionState state) {
    return state == RtcSessionState::waitingForAck || state == RtcSessionState::confirmed;
}

ReplyOptions withReason(std::string reason) {
    ReplyOptions options;
    options.reason_phrase = std::move(reason);
    return options;
}

bool isControlCharacter(char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass as below
    // 0x20; the cast keeps them out of that range.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The Replaces header that a Refer-To URI carries for the new INVITE, percent-decoded and
// checked, or why it cannot be used. It must decode, hold no control character (so that it can
// never add header lines of its own) and be, as a whole, one Replaces value naming a dialog by
// its Call-ID and both tags.
struct ReferredReplaces {
    // At most one of the two is set. Both empty means that the URI carries no Replaces, which is a
    // plain transfer and not an error.
    std::optional<std::string> value;
    std::optional<std::string> error;
};

ReferredReplaces replacesOf(const URI& target) {
    // Counts values rather than names, because one name can hold several; two values would leave
    // it open which dialog to replace.
    std::size_t count = 0;
    for (const auto& [name, values] : target.headers()) {
        if (name == "Replaces") {
            count += values.size();
        }
    }
    if (count == 0) {
        return {};
    }
    if (count > 1) {
        return {std::nullopt, "more than one Replaces"};
    }
    std::optional<std::string> decoded = percentDecodeUtf8(*target.getHeader("Replaces"));
    if (!decoded) {
        return {std::nullopt, "Replaces is not well-formed percent-encoded UTF-8"};
    }
    // Tested after decoding, since "%0D%0A" is harmless text in the URI and turns into a line
    // break only once decoded.
    if (std::ranges::any_of(*decoded, isControlCharacter)) {
        return {std::nullopt, "Replaces holds control characters"};
    }
    GrammarResult parsed =
        Grammar::parse(*decoded, "Replaces", GrammarOptions{.whole_input = true});
    std::shared_ptr<const ParsedData> data = parsed ? parsed.value().asParsedData() : nullptr;
    if (!data || !data->rare().call_id || !data->rare().to_tag || !data->rare().from_tag) {
        return {std::nullopt, "Replaces names no dialog"};
    }
    return {std::move(decoded), std::nullopt};
}

// Takes the whole text or nothing: "12" gives 12, while "12ab", " 12", empty text and a number
// beyond 64 bits give nullopt.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Reports each step of the new call to the peer that asked for the transfer. A failure is always
// reported as final, also one whose code is below 300 (a call canceled here).
std::shared_ptr<EventManager> progressReports(Logger& logger,
                                              const std::shared_ptr<ReferNotifier>& notifier) {
    auto reports = std::make_shared<EventManager>(logger);
    reports->on<EventCallProgress>([notifier](const EventCallProgress& event) {
        // A step without a response has no status to pass on, so it is not reported.
        if (event.response) {
            notifier->notify(event.response->status_code.value_or(0),
                             event.response->reason_phrase);
        }
    });
    reports->on<EventCallAccepted>([notifier](const EventCallAccepted& event) {
        if (event.response) {
            notifier->notify(event.response->status_code.value_or(0),
                             event.response->reason_phrase);
        }
    });
    reports->on<EventFailedUnderScore>([notifier](const EventFailedUnderScore& event) {
        // A missing code reads as 0 and so is sent as 487, while 486 goes out unchanged with its
        // reason phrase.
        const int status = event.cause.status_code.value_or(0);
        if (status < 300) {
            notifier->notify(487);
        } else {
            notifier->notify(status, event.cause.reason_phrase);
        }
    });
    return reports;
}

// Places the call that a received REFER asked for, once the application accepted it: to the
// Refer-To address, with its Replaces header, reporting its progress through `notifier`.
void followTransfer(const std::weak_ptr<InDialogSession>& transferred,
                    const std::shared_ptr<ReferNotifier>& notifier, const std::string& target,
                    const std::optional<std::string>& replaces, const CallOptions& given) {
    // The application may accept after the old call has ended or gone; then no new call is placed.
    auto session = transferred.lock();
    if (!session || !mayTransfer(session->state())) {
        return;
    }
    UA& ua = session->ua();
    // Works on a copy, so the added handlers and the Replaces header do not end up in the
    // application's own options.
    CallOptions options = given;
    // Ours first: the new call reports to the peer before the application hears of it.
    auto handlers = progressReports(ua.logger(), notifier);
    if (given.eventHandlers) {
        handlers->addAllEventHandlers(*given.eventHandlers);
    }
    options.eventHandlers = std::move(handlers);
    if (replaces) {
        options.extraHeaders.push_back("Replaces: " + *replaces);
    }
    // An exception from placing the call stops here instead of reaching the application through
    // accept, and the 500 gives the peer a final result after the earlier 100.
    try {
        ua.call(target, options);
    } catch (const std::exception& error) {
        ua.logger().e(std::string("the transfer could not be followed: ") + error.what());
        notifier->notify(500);
    }
}

}  // namespace

Transfers::Transfers(InDialogSession& session) : session_(session) {}

std::shared_ptr<ReferSubscriber> Transfers::refer(std::string_view target,
                                                  const ReferOptions& options) {
    session_.ua().logger().d("refer()");
    // Callers must expect two kinds of refusal: nullptr when the call is in the wrong state, an
    // exception when the target is invalid.
    if (!mayTransfer(session_.state())) {
        return nullptr;
    }
    std::optional<URI> uri = session_.ua().normalizeTarget(target);
    if (!uri) {
        throw TypeError("Invalid target: " + std::string(target));
    }
    auto subscriber = std::make_shared<ReferSubscriber>(session_);
    // Set before the REFER leaves: one that fails while it is being sent is never filed.
    subscriber->setFinishedHandler(
        self_.bind([](Transfers& self, ReferSubscriber& done) { self.forget(done); }));
    subscriber->sendRefer(*uri, options);
    // Filing a subscriber that has already finished would leave a stale entry, which would also
    // upset the single-entry case in receiveNotify().
    if (!subscriber->finished()) {
        referSubscribers_.push_back(subscriber);
    }
    return subscriber;
}

void Transfers::forget(const ReferSubscriber& subscriber) {
    // Matches by address, because the finished handler passes a reference; a subscriber that was
    // not filed erases nothing.
    std::erase_if(referSubscribers_, [&](const auto& filed) { return filed.get() == &subscriber; });
}

void Transfers::receiveRefer(const std::shared_ptr<IncomingRequest>& refer) {
    Logger& logger = session_.ua().logger();
    logger.d("receiveRefer()");
    if (!refer->refer_to) {
        logger.d("no Refer-To header field present in REFER");
        refer->reply(400);
        return;
    }
    const URI& target = refer->refer_to->uri();
    if (target.scheme() != "sip") {
        logger.d("Refer-To header field points to a non-SIP URI scheme");
        refer->reply(416);
        return;
    }
    ReferredReplaces replaces = replacesOf(target);
    if (replaces.error) {
        logger.w("REFER refused: " + *replaces.error);
        refer->reply(400, withReason("Invalid Replaces"));
        return;
    }
    // Every refusal comes before this line, because a request gets one final response. From here
    // on, the outcome travels in NOTIFY requests.
    refer->reply(202);

    // The CSeq number of the REFER identifies its subscription, which tells several transfers in
    // one dialog apart.
    auto notifier = std::make_shared<ReferNotifier>(session_, refer->cseq.value_or(0));
    notifier->notify(100);

    EventCallRefer event(session_.rtcSession(), session_.id());
    event.aor = target.toAor();
    // Captures the session weakly, so an application that keeps the event does not keep the call
    // alive. Replaces is passed beside the address because followTransfer() sends it as a header
    // of its own.
    event.accept = [transferred = session_.weakSession(), notifier, target = event.aor,
                    replaces = replaces.value](const CallOptions& options) {
        followTransfer(transferred, notifier, target, replaces, options);
    };
    session_.eventManager().emit(event);
}

void Transfers::receiveNotify(const std::shared_ptr<IncomingRequest>& notify) {
    session_.ua().logger().d("receiveNotify()");
    if (!notify->event) {
        notify->reply(400);
        return;
    }
    if (notify->event->event != "refer") {
        notify->reply(489);
        return;
    }
    // This shared pointer keeps the subscriber alive during its receiveNotify(), even if finishing
    // there makes forget() drop the filed one.
    std::shared_ptr<ReferSubscriber> subscriber;
    const ParamValue* id = notify->event->params.find("id");
    const std::optional<std::string> idText = id ? paramText(*id) : std::nullopt;
    if (idText) {
        subscriber = findSubscriber(*idText);
    } else if (referSubscribers_.size() == 1) {
        subscriber = referSubscribers_.front();
    } else {
        notify->reply(400, withReason("Missing event id parameter"));
        return;
    }
    // Reached with null for an unknown id such as "7" when no such REFER is filed, and for an id
    // that is not a number.
    if (!subscriber) {
        notify->reply(481, withReason("Subscription does not exist"));
        return;
    }
    subscriber->receiveNotify(notify);
    notify->reply(200);
}

std::shared_ptr<ReferSubscriber> Transfers::findSubscriber(std::string_view id) const {
    // The id arrives as text but subscribers hold numbers, so "007" finds subscriber 7.
    const std::optional<std::int64_t> number = decimalInteger(id);
    if (!number) {
        return nullptr;
    }
    auto found = std::ranges::find_if(
        referSubscribers_, [&](const auto& subscriber) { return subscriber->id() == number; });
    return found == referSubscribers_.end() ? nullptr : *found;
}

}  // namespace ortane
