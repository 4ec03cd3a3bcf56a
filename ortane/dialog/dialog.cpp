/*
 * Holds one side's state of a SIP dialog: identity, route set, remote target and sequence numbers.
 * The constructor derives them from the creating message and then registers the dialog with the
 * UA. Outgoing requests pass from sendRequest through createRequest to a DialogRequestSender.
 * Incoming ones must pass the sequence check and then, for offers, the glare check before the
 * owner receives them. Later changes of the remote target and of the pending-offer flag are driven
 * by server transaction events, whose callbacks are bound through self_ and do nothing once the
 * dialog is destroyed.
 */
#include "ortane/dialog/dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_tokens.h"
#include "ortane/dialog/dialog_owner.h"
#include "ortane/dialog/dialog_request_sender.h"
#include "ortane/dialog/dialog_ua.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/server_transaction.h"
#include "ortane/message/ua_context.h"
#include "ortane/transaction/transaction_base.h"

namespace ortane {

namespace {

// Runs inside the constructor's initialisers, so a message with an unreadable From or To throws
// before the dialog is registered.
const NameAddrHeader& requireNameAddr(const SharedNameAddr& header, std::string_view name) {
    if (!header) {
        throw TypeError("unable to create a Dialog without a readable " + std::string(name) +
                        " header field");
    }
    return *header;
}

// The URI of the message's first Contact, or none when it has none that names one.
std::optional<URI> firstContactUri(const IncomingMessage& message) {
    const HeaderEntries* contacts = message.headers().find("Contact");
    // A Contact that is present but could not be parsed counts as none here; requireRemoteTarget
    // tells the two cases apart in its error text.
    if (contacts == nullptr || contacts->empty() || !contacts->front().parsed) {
        return std::nullopt;
    }
    const NameAddrHeader* contact = contacts->front().parsed->asNameAddr();
    if (contact == nullptr) {
        return std::nullopt;
    }
    return contact->uri();
}

URI requireRemoteTarget(const IncomingMessage& message) {
    if (!message.hasHeader("Contact")) {
        throw TypeError("unable to create a Dialog without Contact header field");
    }
    std::optional<URI> target = firstContactUri(message);
    if (!target) {
        throw TypeError("unable to create a Dialog without a readable Contact header field");
    }
    return std::move(*target);
}

std::vector<std::string> routeSetOf(const IncomingMessage& message, DialogRole role) {
    std::vector<std::string> routes = message.getHeaders("Record-Route");
    // Proxies put their Record-Route on top, so the list in a response starts with the one nearest
    // the answering side. The UAC needs the nearest to itself first: "B, A" becomes "A, B".
    if (role == DialogRole::UAC) {
        std::ranges::reverse(routes);
    }
    return routes;
}

std::string_view roleName(DialogRole role) {
    return role == DialogRole::UAS ? "UAS" : "UAC";
}

std::string_view stateName(DialogState state) {
    return state == DialogState::early ? "EARLY" : "CONFIRMED";
}

bool isOffer(const IncomingRequest& request) {
    // An INVITE counts even with an empty body, while an UPDATE without a body does not and skips
    // the glare check.
    return request.method == SipMethod::INVITE ||
           (request.method == SipMethod::UPDATE && !request.body.empty());
}

// Calls `onState` with the transaction's state at each of its state changes until `onState`
// returns true. Does nothing for a request without a live server transaction.
template <typename OnState>
void watchServerTransaction(const IncomingRequest& request, OnState onState) {
    auto transaction = std::dynamic_pointer_cast<TransactionBase>(request.server_transaction());
    if (!transaction) {
        return;
    }
    // The handler is registered on the transaction itself, so a strong pointer in it would keep
    // the transaction alive.
    std::weak_ptr<TransactionBase> weak = transaction;
    // The handler stays registered after onState is finished; this flag, shared by its copies,
    // turns later events into no-ops.
    auto done = std::make_shared<bool>(false);
    transaction->on<EventStateChanged>([weak, done, onState](const EventStateChanged&) {
        auto watched = weak.lock();
        if (*done || !watched || !watched->state()) {
            return;
        }
        *done = onState(*watched->state());
    });
}

bool isFinished(TransactionState state) {
    return state == TransactionState::ACCEPTED || state == TransactionState::COMPLETED ||
           state == TransactionState::TERMINATED;
}

}  // namespace

Dialog::Dialog(DialogOwner& owner, const IncomingMessage& message, DialogRole role,
               std::optional<DialogState> state)
    : owner_(&owner),
      ua_(&owner.ua()),
      uaHandle_(owner.ua().lifetime()),
      local_uri_(requireNameAddr(role == DialogRole::UAS ? message.to : message.from,
                                 role == DialogRole::UAS ? "To" : "From")
                     .uri()),
      remote_uri_(requireNameAddr(role == DialogRole::UAS ? message.from : message.to,
                                  role == DialogRole::UAS ? "From" : "To")
                      .uri()),
      remote_target_(requireRemoteTarget(message)),
      route_set_(routeSetOf(message, role)) {
    const std::string call_id = message.call_id.value_or("");
    const std::string from_tag = message.from_tag.value_or("");
    const std::string to_tag = message.to_tag.value_or("");
    // Local and remote swap with the role: the UAS owns the To tag, the UAC the From tag. Just one
    // sequence number is known at this point, that of the side which sent the request.
    if (role == DialogRole::UAS) {
        id_ = Id{call_id, to_tag, from_tag};
        remote_seqnum_ = message.cseq;
        ack_seqnum_ = message.cseq;
    } else {
        id_ = Id{call_id, from_tag, to_tag};
        local_seqnum = message.cseq;
    }
    // A response decides the state itself, 180 giving early and 200 confirmed; the `state`
    // argument matters just for a request.
    if (message.status_code) {
        state_ = *message.status_code < 200 ? DialogState::early : DialogState::confirmed;
    } else {
        state_ = state.value_or(DialogState::confirmed);
    }
    // Registration comes last, when id_ and state_ are complete for the UA to use.
    ua_->newDialog(*this);
    registered_ = true;
    ua_->context().logger().d(std::string(roleName(role)) + " dialog created with status " +
                              std::string(stateName(state_)));
}

Dialog::~Dialog() {
    leaveRegistry();
}

void Dialog::update(const IncomingMessage& message, DialogRole role) {
    state_ = DialogState::confirmed;
    ua_->context().logger().d("dialog " + id_.toString() + "  changed to CONFIRMED state");
    // A UAC takes the route set again from the confirming message. The remote target, tags and
    // sequence numbers stay as they were.
    if (role == DialogRole::UAC) {
        route_set_ = routeSetOf(message, role);
    }
}

void Dialog::terminate() {
    ua_->context().logger().d("dialog " + id_.toString() + " deleted");
    // The object itself lives on; its destructor then finds it already unregistered.
    leaveRegistry();
}

void Dialog::leaveRegistry() {
    if (!registered_) {
        return;
    }
    // Cleared before the call so that a nested or repeated call returns at once and the dialog is
    // removed no more than once.
    registered_ = false;
    // ua_ is a plain pointer, valid only while this handle has not expired; a dialog may outlive
    // its UA.
    if (!uaHandle_.expired()) {
        ua_->destroyDialog(*this);
    }
}

std::shared_ptr<OutgoingRequest> Dialog::createRequest(SipMethod method,
                                                       std::vector<std::string> extraHeaders,
                                                       std::optional<std::string> body) {
    // A UAS dialog has no number of its own until its first request. A random 0.5 gives 5000, and
    // a first request other than ACK or CANCEL then goes out as 5001.
    if (!local_seqnum) {
        local_seqnum = static_cast<std::int64_t>(
            std::floor(Math::randomDouble(ua_->context().random()) * 10000));
    }
    // SIP gives ACK and CANCEL the CSeq number of the INVITE they belong to, so they must not
    // advance the counter.
    if (method != SipMethod::CANCEL && method != SipMethod::ACK) {
        ++*local_seqnum;
    }
    OutgoingRequestParams params;
    params.cseq = local_seqnum;
    params.call_id = id_.call_id;
    params.from_uri = local_uri_;
    params.from_tag = id_.local_tag;
    params.to_uri = remote_uri_;
    params.to_tag = id_.remote_tag;
    params.route_set = route_set_;
    // The request goes to the remote target, which may have moved since the dialog began, while
    // the To header keeps the original remote URI.
    return std::make_shared<OutgoingRequest>(method, remote_target_, ua_->context(), params,
                                             std::move(extraHeaders), std::move(body));
}

std::shared_ptr<OutgoingRequest> Dialog::sendRequest(SipMethod method,
                                                     DialogRequestOptions options) {
    std::shared_ptr<EventManager> handlers =
        options.eventHandlers ? std::move(options.eventHandlers)
                              : std::make_shared<EventManager>(ua_->context().logger());
    auto request = createRequest(method, std::move(options.extraHeaders), std::move(options.body));
    // The request sender raised the re-sent request's CSeq; the dialog follows.
    handlers->on<EventOnAuthenticated>(self_.bind([](Dialog& dialog, const EventOnAuthenticated&) {
        dialog.local_seqnum = dialog.local_seqnum.value_or(0) + 1;
    }));
    DialogRequestSender::create(*this, request, std::move(handlers))->send();
    return request;
}

void Dialog::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    if (!checkInDialogRequest(request)) {
        return;
    }
    // ack_seqnum_ holds the CSeq of the latest INVITE until an ACK arrives, which lets
    // checkSequenceNumber recognise a late ACK.
    if (request->method == SipMethod::ACK && ack_seqnum_) {
        ack_seqnum_.reset();
    } else if (request->method == SipMethod::INVITE) {
        ack_seqnum_ = request->cseq;
    }
    owner_->receiveRequest(request);
}

bool Dialog::checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request) {
    // The sequence check comes first, so an out-of-order offer cannot set the pending flag or move
    // the target.
    if (!checkSequenceNumber(*request)) {
        return false;
    }
    if (isOffer(*request) && !checkOfferGlare(request)) {
        return false;
    }
    if (request->method == SipMethod::NOTIFY && request->hasHeader("Contact")) {
        // The URI is read on arrival but takes effect when the transaction reaches COMPLETED, and
        // then once. A Contact without a readable URI leaves the target alone.
        auto target = firstContactUri(*request);
        auto moveTarget = self_.bind([target](Dialog& dialog) {
            if (target) {
                dialog.remote_target_ = *target;
            }
        });
        watchServerTransaction(*request, [moveTarget](TransactionState state) {
            if (state != TransactionState::COMPLETED) {
                return false;
            }
            moveTarget();
            return true;
        });
    }
    return true;
}

bool Dialog::checkSequenceNumber(IncomingRequest& request) {
    const std::int64_t cseq = request.cseq.value_or(0);
    // The first request sets the baseline and therefore passes; a missing CSeq counts as 0.
    if (!remote_seqnum_) {
        remote_seqnum_ = cseq;
    }
    if (cseq < *remote_seqnum_) {
        // After INVITE 5 and INFO 6 the ACK still carries 5, below the remote number 6, and passes
        // because ack_seqnum_ is 5. Other old ACKs are dropped without a reply, as SIP never
        // answers an ACK.
        if (request.method == SipMethod::ACK) {
            return ack_seqnum_ && cseq == *ack_seqnum_;
        }
        request.reply(500);
        return false;
    }
    // Gaps are accepted, and so is an equal number, which an ACK normally shares with its INVITE.
    if (cseq > *remote_seqnum_) {
        remote_seqnum_ = cseq;
    }
    return true;
}

bool Dialog::checkOfferGlare(const std::shared_ptr<IncomingRequest>& request) {
    // Offers from both sides have crossed: 491 tells the peer that a request is pending here.
    if (uac_pending_reply) {
        request->reply(491);
        return false;
    }
    if (uas_pending_reply) {
        // The fraction is cut off before 1 is added, giving whole seconds from 1 to 10: 0.37
        // becomes 4.
        const auto retryAfter =
            static_cast<std::int64_t>(Math::randomDouble(ua_->context().random()) * 10) + 1;
        ReplyOptions options;
        options.extra_headers.push_back("Retry-After:" + std::to_string(retryAfter));
        request->reply(500, std::move(options));
        return false;
    }
    // Without a server transaction no state change would come to clear the flag, and later offers
    // would keep being refused, so it stays false.
    uas_pending_reply = static_cast<bool>(request->server_transaction());
    auto answered = self_.bind([](Dialog& dialog) { dialog.uas_pending_reply = false; });
    watchServerTransaction(*request, [answered](TransactionState state) {
        // Any of the three finished states releases the flag, so a rejected offer frees the dialog
        // for the next one just as an accepted one does.
        if (!isFinished(state)) {
            return false;
        }
        answered();
        return true;
    });
    followTargetRefresh(request);
    return true;
}

void Dialog::followTargetRefresh(const std::shared_ptr<IncomingRequest>& request) {
    // Without a readable Contact the current target stays in use.
    std::optional<URI> target = firstContactUri(*request);
    if (!target) {
        return;
    }
    // Only a 2xx to an INVITE accepts a server transaction: an UPDATE never moves the target.
    auto moveTarget = self_.bind([target](Dialog& dialog) { dialog.remote_target_ = *target; });
    watchServerTransaction(*request, [moveTarget](TransactionState state) {
        if (state == TransactionState::ACCEPTED) {
            moveTarget();
        }
        // Returning false keeps the watch going; a repeated ACCEPTED would store the same URI
        // again.
        return false;
    });
}

}  // namespace ortane
