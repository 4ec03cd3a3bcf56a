#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/media/rtc_configuration.h"
#include "ortane/platform/event_loop.h"
#include "ortane/session/call_options.h"

namespace ortane {

class IncomingResponse;

// How a call is ended. Without a status code a cancel carries no Reason header and a BYE
// carries none either.
struct TerminateOptions {
    // The cause text the ended or failed event reports.
    std::string cause = "Terminated";
    // Complete header lines added to the BYE or the rejecting reply.
    std::vector<std::string> extraHeaders;
    std::optional<std::string> body;
    std::optional<int> status_code;
    std::optional<std::string> reason_phrase;
};

// What came of an offer this side made inside the dialog (hold, resume, ICE restart, refresh).
struct ReofferOutcome {
    enum class Kind {
        // The answer was applied.
        succeeded,
        // The peer refused the offer: the call stays up in the state it had before.
        rejected,
        // The offer could not be made or its answer not used: the call is being ended.
        failed,
    };

    Kind kind = Kind::failed;
    // The 2xx, or the response that refused the offer; null when no response was involved.
    std::shared_ptr<const IncomingResponse> response;
    // Why it did not succeed; empty on success.
    std::string error;

    bool ok() const { return kind == Kind::succeeded; }
};

using ReofferDone = std::function<void(const ReofferOutcome&)>;

// A new local offer inside the dialog.
struct RenegotiateOptions {
    // Default: the session's offer constraints.
    std::optional<OfferAnswerOptions> rtcOfferConstraints;
    // None counts as asking for video, as long as the session is not audio-only.
    std::optional<MediaConstraints> mediaConstraints;
    std::vector<std::string> extraHeaders;
    // Offer in an UPDATE instead of a re-INVITE.
    bool useUpdate = false;
    ReofferDone done;
};

// The session's RFC 4028 session timer: the interval in force and which side refreshes.
struct RFC4028Timers {
    bool enabled = true;
    SipMethod refreshMethod = SipMethod::UPDATE;
    // Seconds this side asks for.
    int defaultExpires = 90;
    // Seconds in force once the first offer and answer set it.
    std::optional<int> currentExpires;
    // A timer has run at least once: every later UPDATE and re-INVITE carries Session-Expires.
    bool running = false;
    // This side sends the refreshes.
    bool refresher = false;
    TimerId timer = 0;
};

}  // namespace ortane
