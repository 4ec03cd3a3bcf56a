/*
 * Answers an INFO received within a call and passes it on. receiveInfo picks the reader by
 * Content-Type, and the Info it makes for other bodies lives only for that one statement, so
 * listeners learn of the request through the session's event manager, not through the Info.
 */
#include "ortane/session/info.h"

#include <optional>
#include <string>

#include "ortane/base/logger.h"
#include "ortane/base/text.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/dtmf.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/ua/ua.h"

namespace ortane {

Info::Info(InDialogSession& session) : EventManager(session.ua().logger()), session_(session) {}

void Info::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    // Answered before the event goes out, so handlers get a request that already has its 200.
    request->reply(200);
    session_.ua().logger().d("newInfo()");
    EventNewInfo event;
    event.request = request;
    session_.eventManager().emit(event);
}

void receiveInfo(InDialogSession& session, const std::shared_ptr<IncomingRequest>& request) {
    const std::optional<std::string> contentType = request->getHeader("Content-Type");
    if (!contentType) {
        request->reply(415);
        return;
    }
    if (lowerCaseAscii(*contentType).starts_with("application/dtmf-relay")) {
        std::make_shared<DTMF>(session, DtmfMode::INFO)->init_incoming(request);
    } else {
        Info(session).init_incoming(request);
    }
}

}  // namespace ortane
