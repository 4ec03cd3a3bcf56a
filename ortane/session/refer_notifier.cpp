/*
 * Turns a status code of the new call into a NOTIFY, sent through the session that received the
 * REFER. That session is held weakly, so a notifier that outlives it does nothing. A shared flag
 * gates each call: it is cleared when the session has terminated, when sending throws or when the
 * peer answers with an error, and it is not set again.
 */
#include "ortane/session/refer_notifier.h"

#include <exception>
#include <utility>

#include "ortane/base/constants.h"
#include "ortane/base/logger.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/ua/ua.h"

namespace ortane {

ReferNotifier::ReferNotifier(InDialogSession& session, std::int64_t id)
    : session_(session.weakSession()), id_(id) {}

void ReferNotifier::notify(int statusCode, std::optional<std::string> reasonPhrase) {
    auto session = session_.lock();
    if (!session) {
        return;
    }
    Logger& logger = session->ua().logger();
    logger.d("notify()");
    if (!*active_) {
        return;
    }
    if (session->state() == RtcSessionState::terminated) {
        // The subscription ended with the call whose dialog it lived in.
        logger.d("notify() | the transferred call has ended, NOTIFY for " +
                 std::to_string(statusCode) + " not sent");
        *active_ = false;
        return;
    }
    const std::string reason =
        reasonPhrase.value_or(std::string(ortane::reasonPhrase(statusCode).value_or("")));
    // For 180 this gives "active;expires=300" and a body of "SIP/2.0 180 Ringing"; for 200 or 486
    // it gives "terminated;reason=noresource".
    const std::string state = statusCode < 200 ? "active;expires=" + std::to_string(kExpiresSeconds)
                                               : std::string("terminated;reason=noresource");

    DialogRequestOptions notify;
    notify.extraHeaders = {"Event: refer;id=" + std::to_string(id_), "Subscription-State: " + state,
                           "Content-Type: message/sipfrag;version=2.0"};
    notify.body = "SIP/2.0 " + std::to_string(statusCode) + " " + reason;
    notify.eventHandlers = std::make_shared<EventManager>(logger);
    // Captures the flag and not `this`, because a response may come after the notifier is
    // destroyed.
    auto silence = [active = active_](const auto&) { *active = false; };
    notify.eventHandlers->on<EventOnErrorResponse>(silence);
    notify.eventHandlers->on<EventOnDialogError>(silence);
    // A failed send must not disturb the new call being reported on, so the exception stops here.
    try {
        session->sendRequest(SipMethod::NOTIFY, std::move(notify));
    } catch (const std::exception& error) {
        logger.d(std::string("notify() | NOTIFY not sent: ") + error.what());
        *active_ = false;
    }
}

}  // namespace ortane
