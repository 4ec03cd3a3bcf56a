/*
 * Sends a REFER in the dialog of a session and turns what comes back into events for the
 * application. sendRefer registers the handlers for the answer to the request, and receiveNotify
 * then reads the progress of the transfer from the status lines in the peer's NOTIFYs. A failed
 * request or a final status leads to finish, which runs the `onFinished_` handler at most once.
 * The session is held weakly, so sendRefer throws once it is gone.
 */
#include "ortane/session/refer_subscriber.h"

#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/percent_encoding.h"
#include "ortane/base/status_codes.h"
#include "ortane/event_manager/events.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/uri.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

// encodeURIComponent: everything but ASCII letters, digits and - _ . ! ~ * ' ( ) is escaped.
std::string encodeUriComponent(std::string_view text) {
    return percentEncode(text, "-_.!~*'()");
}

std::string replacesText(const ReplacesDialog& dialog) {
    return dialog.call_id + ";to-tag=" + dialog.to_tag + ";from-tag=" + dialog.from_tag;
}

}  // namespace

ReferSubscriber::ReferSubscriber(InDialogSession& session)
    : EventManager(session.ua().logger()),
      session_(session.weakSession()),
      logger_(session.ua().logger()) {}

void ReferSubscriber::sendRefer(const URI& target, const ReferOptions& options) {
    logger_.d("sendRefer()");
    auto session = session_.lock();
    if (!session) {
        throw InvalidStateError("Invalid status: terminated");
    }
    std::vector<std::string> headers = options.extraHeaders;
    // Added before the request is sent, so the application's handlers are in place for its first
    // outcome.
    if (options.eventHandlers) {
        addAllEventHandlers(*options.eventHandlers);
    }
    std::string referTo = "Refer-To: <" + target.toString();
    if (options.replaces) {
        // The text sits in the header part of a URI, where its own separators must be escaped.
        // Call-ID "a@h" with to-tag 1 and from-tag 2 becomes "a%40h%3Bto-tag%3D1%3Bfrom-tag%3D2".
        referTo += "?Replaces=" + encodeUriComponent(replacesText(*options.replaces));
    }
    headers.push_back(referTo + ">");
    headers.push_back("Referred-By: <" + session->ua().uri().toAor() + ">");
    headers.push_back("Contact: " + session->contact());

    DialogRequestOptions refer;
    refer.extraHeaders = std::move(headers);
    refer.eventHandlers = referHandlers();
    auto request = session->sendRequest(SipMethod::REFER, std::move(refer));
    // An id set already is kept: it may come from the handler for a REFER repeated with
    // credentials, whose CSeq must not be replaced by that of the first one.
    if (!id_) {
        id_ = request->cseq;
    }
}

std::shared_ptr<EventManager> ReferSubscriber::referHandlers() {
    auto handlers = std::make_shared<EventManager>(logger_);
    // The handlers keep the subscriber until the REFER is answered.
    auto self = shared_from_this();
    handlers->on<EventOnSuccessResponse>(
        [self](const EventOnSuccessResponse&) { self->requestSucceeded(); });
    // Only this failure has a response to pass on; the three below report a null one.
    handlers->on<EventOnErrorResponse>([self](const EventOnErrorResponse& event) {
        self->requestFailed(event.response, "Rejected");
    });
    handlers->on<EventOnTransportError>(
        [self](const EventOnTransportError&) { self->requestFailed(nullptr, "Connection Error"); });
    handlers->on<EventOnRequestTimeout>(
        [self](const EventOnRequestTimeout&) { self->requestFailed(nullptr, "Request Timeout"); });
    handlers->on<EventOnDialogError>(
        [self](const EventOnDialogError&) { self->requestFailed(nullptr, "Dialog Error"); });
    // The peer's NOTIFYs name the REFER by the CSeq of the one it accepted: a REFER sent again
    // with credentials has a new one.
    handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& event) {
        if (event.request) {
            self->id_ = event.request->cseq;
        }
    });
    return handlers;
}

// Does not call finish: a 2xx to the REFER only says that the peer took the request, and the
// outcome of the transfer follows in its NOTIFYs.
void ReferSubscriber::requestSucceeded() {
    logger_.d("REFER succeeded");
    emit(EventReferRequestSucceeded{});
}

void ReferSubscriber::requestFailed(std::shared_ptr<const IncomingMessage> response,
                                    std::string_view cause) {
    logger_.d("REFER failed: " + std::string(cause));
    EventReferRequestFailed event;
    event.response = std::move(response);
    // Emitted before finish, whose handler may let go of this subscriber.
    emit(event);
    finish();
}

// A NOTIFY with an empty or unreadable body is ignored and leaves the subscriber waiting for the
// next one.
void ReferSubscriber::receiveNotify(const std::shared_ptr<IncomingRequest>& notify) {
    logger_.d("receiveNotify()");
    if (notify->body.empty()) {
        return;
    }
    const std::string statusLine(trimLinearWhiteSpace(notify->body));
    GrammarResult parsed = Grammar::parse(statusLine, "Status_Line");
    std::shared_ptr<ParsedData> data = parsed ? parsed.value().asParsedData() : nullptr;
    if (!data || !data->status_code) {
        logger_.d("receiveNotify() | error parsing NOTIFY body: \"" + statusLine + "\"");
        return;
    }
    const std::string code = std::to_string(*data->status_code);
    // 100 is picked out first, so the 1XX branch gets the other provisional codes: 100 is trying,
    // 180 is progress. Neither ends the subscriber.
    if (test100(code)) {
        EventReferTrying event;
        event.request = notify;
        emit(event);
    } else if (test1XX(code)) {
        EventReferProgress event;
        event.request = notify;
        emit(event);
    } else if (test2XX(code)) {
        EventReferAccepted event;
        event.status_line = statusLine;
        event.request = notify;
        emit(event);
        finish();
    } else {
        // Takes whatever is left, so a redirection such as 302 counts as a failed transfer just
        // like 486 or 603.
        EventReferFailed event;
        event.request = notify;
        event.status_line = statusLine;
        emit(event);
        finish();
    }
}

void ReferSubscriber::finish() {
    if (finished_) {
        return;
    }
    // Set before the handler runs, so a call to finish from inside it, or a second final NOTIFY,
    // does not run it again.
    finished_ = true;
    if (onFinished_) {
        // Moved out first: the handler may drop the last reference to this subscriber.
        auto handler = std::move(onFinished_);
        auto keep = shared_from_this();
        handler(*this);
    }
}

}  // namespace ortane
