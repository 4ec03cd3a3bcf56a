#pragma once

#include <memory>

namespace ortane {

class Dialog;
class EventManager;
class OutgoingRequest;
class RequestSender;
class DialogUa;
struct EventOnReceiveResponse;

// Sends one in-dialog request through a RequestSender and tells the owner what came of it:
// EventOnSuccessResponse for a 2xx, EventOnErrorResponse for 300 and above except 408 and 481,
// which end the dialog's usefulness and come as EventOnDialogError; time-outs, transport failures
// and authenticated re-sends pass through. Provisional responses are not passed on.
//
// While an offer of ours (INVITE, or UPDATE with a body) waits for its first final response, the
// dialog's uac_pending_reply is set.
class DialogRequestSender : public std::enable_shared_from_this<DialogRequestSender> {
public:
    static std::shared_ptr<DialogRequestSender> create(Dialog& dialog,
                                                       std::shared_ptr<OutgoingRequest> request,
                                                       std::shared_ptr<EventManager> eventHandlers);

    void send();

    const std::shared_ptr<OutgoingRequest>& request() const { return request_; }

private:
    DialogRequestSender(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                        std::shared_ptr<EventManager> eventHandlers);

    void translate(const EventOnReceiveResponse& event) const;
    void watchPendingOffer(const std::shared_ptr<RequestSender>& sender);

    DialogUa& ua_;
    std::weak_ptr<Dialog*> dialog_;
    std::shared_ptr<OutgoingRequest> request_;
    std::shared_ptr<EventManager> eventHandlers_;
};

}  // namespace ortane
