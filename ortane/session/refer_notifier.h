#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ortane {

class InDialogSession;

// Reports the progress of a transfer this side was asked for by REFER: one NOTIFY of the event
// package "refer" (RFC 3515) per step of the new call, with the step's status line as a
// message/sipfrag body, sent in the dialog of the call that received the REFER.
//
// A notification below 200 keeps the subscription active for 300 seconds, any other ends it. The
// notifier falls silent after the peer refused one of its NOTIFYs, and once the transferred call
// has ended.
class ReferNotifier {
public:
    static constexpr int kExpiresSeconds = 300;

    // `id` is the CSeq number of the received REFER, sent back as the Event "id".
    ReferNotifier(InDialogSession& session, std::int64_t id);

    // Sends a NOTIFY for `statusCode` with `reasonPhrase`, by default the code's standard
    // phrase (none when the table has none).
    void notify(int statusCode, std::optional<std::string> reasonPhrase = std::nullopt);

    std::int64_t id() const { return id_; }
    bool active() const { return *active_; }

private:
    std::weak_ptr<InDialogSession> session_;
    std::int64_t id_;
    // Shared with the handlers of the NOTIFYs still in flight.
    std::shared_ptr<bool> active_ = std::make_shared<bool>(true);
};

}  // namespace ortane
