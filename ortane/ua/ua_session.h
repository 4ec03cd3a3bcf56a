#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ortane/base/enums.h"
#include "ortane/dialog/dialog_owner.h"

namespace ortane {

class EventManager;
class IncomingRequest;
class RTCSession;
class UA;
struct CallOptions;

// What the user agent and the facade need of a live call session. The call session registers
// itself with its user agent (UA::newRTCSession) once it exists and takes itself out
// (UA::destroyRTCSession) when it ends.
class UaSession : public DialogOwner {
public:
    // The registry key: the Call-ID followed by the From tag of the session's INVITE (our own
    // tag for an outgoing call, the caller's for an incoming one).
    virtual const std::string& id() const = 0;
    virtual Direction direction() const = 0;
    // The session's own event manager, on which it emits its call events.
    virtual EventManager& eventManager() = 0;
    // Ends the session without options: CANCEL, rejection or BYE, as its state calls for.
    virtual void terminate() = 0;
    // The session as its call events carry it.
    virtual std::shared_ptr<RTCSession> rtcSession() = 0;
    // A CANCEL for the session's INVITE, or an INVITE that replaces one of its dialogs, arrives
    // through DialogOwner::receiveRequest.
};

// Makes the call sessions of a user agent. The call-session layer installs one; without it the
// user agent refuses incoming calls and places none.
class CallSessionFactory {
public:
    virtual ~CallSessionFactory() = default;

    // A new session of `ua` takes the INVITE that opens a call (and registers itself).
    virtual void receiveInvite(UA& ua, const std::shared_ptr<IncomingRequest>& invite) = 0;
    // A new session of `ua` calls `target` with `options` and is returned.
    virtual std::shared_ptr<UaSession> call(UA& ua, std::string_view target,
                                            const CallOptions& options) = 0;
};

}  // namespace ortane
