#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/base/weak_self.h"
#include "ortane/grammar/uri.h"

namespace ortane {

class DialogOwner;
class EventManager;
class IncomingMessage;
class IncomingRequest;
class OutgoingRequest;
class DialogUa;

enum class DialogRole { UAS, UAC };
enum class DialogState { early = 1, confirmed = 2 };

// The options of an in-dialog request.
struct DialogRequestOptions {
    std::vector<std::string> extraHeaders;  // complete lines, copied
    // The owner's event manager; a fresh, empty one when none is given.
    std::shared_ptr<EventManager> eventHandlers;
    std::optional<std::string> body;
};

// A SIP dialog (RFC 3261 section 12) of a call session or subscription: identifier, both URIs,
// remote target, route set and sequence numbers. It builds the owner's in-dialog requests and
// screens the peer's before the owner sees them. It is filed in its user agent's registry from
// construction until terminate() or its destruction.
class Dialog {
public:
    struct Id {
        std::string call_id;
        std::string local_tag;
        std::string remote_tag;

        // The three values run together: the dialog's key in the user agent's registry.
        std::string toString() const { return call_id + local_tag + remote_tag; }
        bool operator==(const Id&) const = default;
    };

    // `message` is the peer's request (UAS) or response (UAC). A response below 200 makes an
    // early dialog, any other a confirmed one; for a request `state` holds (confirmed when none).
    // Throws TypeError "unable to create a Dialog without Contact header field" when the message
    // has no Contact, and TypeError when its To, From, tags or Contact cannot be read.
    Dialog(DialogOwner& owner, const IncomingMessage& message, DialogRole role,
           std::optional<DialogState> state = std::nullopt);
    ~Dialog();

    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const Id& id() const { return id_; }
    DialogState state() const { return state_; }
    DialogUa& ua() const { return *ua_; }
    DialogOwner& owner() const { return *owner_; }
    const URI& local_uri() const { return local_uri_; }
    const URI& remote_uri() const { return remote_uri_; }
    const URI& remote_target() const { return remote_target_; }
    const std::vector<std::string>& route_set() const { return route_set_; }
    std::optional<std::int64_t> remote_seqnum() const { return remote_seqnum_; }
    std::optional<std::int64_t> ack_seqnum() const { return ack_seqnum_; }

    // CSeq of our last in-dialog request; none for a UAS dialog that has not sent yet.
    std::optional<std::int64_t> local_seqnum;
    // An offer of ours (INVITE, or UPDATE with a body) waits for its final response.
    bool uac_pending_reply = false;
    // An offer of the peer waits for our final response.
    bool uas_pending_reply = false;

    // The early dialog becomes confirmed; as UAC the route set is taken again from `message`.
    void update(const IncomingMessage& message, DialogRole role);
    // Leaves the user agent's registry; nothing else changes.
    void terminate();

    // Builds the request and sends it through a new DialogRequestSender.
    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 DialogRequestOptions options = {});
    // Screens the request; one that passes goes on to the owner.
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request);

    // The request sendRequest would send, with the CSeq raised as it would raise it.
    std::shared_ptr<OutgoingRequest> createRequest(SipMethod method,
                                                   std::vector<std::string> extraHeaders,
                                                   std::optional<std::string> body);

    // A handle that callbacks which may outlive the dialog hold; it is empty once the dialog is
    // gone.
    std::weak_ptr<Dialog*> weakHandle() const { return self_.handle(); }

private:
    bool checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request);
    bool checkSequenceNumber(IncomingRequest& request);
    bool checkOfferGlare(const std::shared_ptr<IncomingRequest>& request);
    void followTargetRefresh(const std::shared_ptr<IncomingRequest>& request);
    void leaveRegistry();

    DialogOwner* owner_;
    DialogUa* ua_;
    // The dialog may outlive its user agent: it leaves the registry only while the agent lives.
    std::weak_ptr<const void> uaHandle_;
    DialogState state_ = DialogState::confirmed;
    std::optional<std::int64_t> remote_seqnum_;
    URI local_uri_;
    URI remote_uri_;
    URI remote_target_;
    std::vector<std::string> route_set_;
    std::optional<std::int64_t> ack_seqnum_;
    Id id_;
    bool registered_ = false;
    WeakSelf<Dialog> self_{*this};
};

}  // namespace ortane
