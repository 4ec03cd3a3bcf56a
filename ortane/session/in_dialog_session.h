#pragma once

#include <memory>
#include <string>

#include "ortane/base/constants.h"
#include "ortane/dialog/dialog.h"
#include "ortane/session/rtc_session_state.h"

namespace ortane {

class DtmfSender;
class EventManager;
class OutgoingRequest;
class RTCSession;
class UA;

// What tones, INFO and transfers need of the call they belong to: its state, its dialog, its
// event manager and the ends of a failed in-dialog request. The call session provides it.
class InDialogSession {
public:
    virtual ~InDialogSession() = default;

    virtual UA& ua() = 0;
    virtual RtcSessionState state() const = 0;
    // The session's id and the session itself, as its call events carry them.
    virtual const std::string& id() const = 0;
    virtual std::shared_ptr<RTCSession> rtcSession() = 0;
    // The session's own event manager: EventNewDTMF, EventNewInfo and EventCallRefer go there.
    virtual EventManager& eventManager() = 0;
    // The Contact value the session advertises.
    virtual const std::string& contact() const = 0;

    // Sends a request inside the call's dialog. Throws InvalidStateError when there is none.
    virtual std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                         DialogRequestOptions options) = 0;
    // A fresh handler set for a request inside the dialog: its time-out, transport error or
    // dialog error ends the call.
    virtual std::shared_ptr<EventManager> callEndingHandlers() = 0;

    // The telephone-event sender of the call's audio; null while there is none.
    virtual DtmfSender* dtmfSender() = 0;

    // Empty once the session is gone; for callbacks that may outlive it.
    virtual std::weak_ptr<InDialogSession> weakSession() = 0;
};

}  // namespace ortane
