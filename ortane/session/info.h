#pragma once

#include <memory>

#include "ortane/event_manager/event_manager.h"

namespace ortane {

class IncomingRequest;
class InDialogSession;

// A received INFO that carries no DTMF tone: answered 200 and announced on the session as
// EventNewInfo.
class Info final : public EventManager {
public:
    explicit Info(InDialogSession& session);

    void init_incoming(const std::shared_ptr<IncomingRequest>& request);

private:
    InDialogSession& session_;
};

// Hands an INFO of the call to the one that reads it: a dtmf-relay body (its Content-Type in any
// letter case, parameters allowed) to a DTMF, anything else to an Info. An INFO without
// Content-Type is answered 415.
void receiveInfo(InDialogSession& session, const std::shared_ptr<IncomingRequest>& request);

}  // namespace ortane
