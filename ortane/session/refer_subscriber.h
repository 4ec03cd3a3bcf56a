#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/event_manager/event_manager.h"

namespace ortane {

class IncomingMessage;
class IncomingRequest;
class InDialogSession;
class Logger;
class URI;

// The dialog an attended transfer asks the transfer target to replace.
struct ReplacesDialog {
    std::string call_id;
    std::string to_tag;
    std::string from_tag;
};

// How a REFER is sent.
struct ReferOptions {
    // Complete header lines added to the REFER.
    std::vector<std::string> extraHeaders;
    // Its callbacks are copied into the subscriber before the REFER leaves, so they hear every
    // event of the transfer.
    std::shared_ptr<EventManager> eventHandlers;
    // An attended transfer: the Refer-To target is to replace this dialog.
    std::optional<ReplacesDialog> replaces;
};

// One REFER sent by this side (RFC 3515) and the transfer it starts. It reports whether the
// REFER itself was accepted (EventReferRequestSucceeded, EventReferRequestFailed) and, from the
// peer's NOTIFYs of the implicit "refer" subscription, how the transfer goes: EventReferTrying
// (100), EventReferProgress (other 1xx), EventReferAccepted (2xx) or EventReferFailed.
//
// The transfer is over at the first EventReferRequestFailed, EventReferAccepted or
// EventReferFailed; the session learns it through the finished handler.
class ReferSubscriber final : public EventManager,
                              public std::enable_shared_from_this<ReferSubscriber> {
public:
    explicit ReferSubscriber(InDialogSession& session);

    // The CSeq number of the REFER as sent, which the peer's NOTIFYs carry as the Event "id";
    // none until it is sent. A REFER sent again with credentials goes with its new number.
    const std::optional<std::int64_t>& id() const { return id_; }
    // The transfer is over (see above).
    bool finished() const { return finished_; }
    // Called once, after the event that ends the transfer has been emitted.
    void setFinishedHandler(std::function<void(ReferSubscriber&)> handler) {
        onFinished_ = std::move(handler);
    }

    // Sends the REFER for `target` in the session's dialog, with Refer-To (and the Replaces of
    // an attended transfer), Referred-By and the session's Contact. A failure while sending is
    // reported before it returns.
    void sendRefer(const URI& target, const ReferOptions& options);

    // Reads a NOTIFY of this transfer: its body is a sipfrag status line. Emits at most one
    // event; a body that is no status line is logged and ignored.
    void receiveNotify(const std::shared_ptr<IncomingRequest>& notify);

private:
    void requestSucceeded();
    void requestFailed(std::shared_ptr<const IncomingMessage> response, std::string_view cause);
    void finish();
    std::shared_ptr<EventManager> referHandlers();

    std::weak_ptr<InDialogSession> session_;
    Logger& logger_;
    std::optional<std::int64_t> id_;
    bool finished_ = false;
    std::function<void(ReferSubscriber&)> onFinished_;
};

}  // namespace ortane
