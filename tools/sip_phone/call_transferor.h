#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/api/sip_ua_helper.h"
#include "ortane/base/weak_self.h"
#include "ortane/session/refer_subscriber.h"
#include "tools/sip_phone/event_writer.h"

namespace ortane::tools {

// Transfers the run's call to another party (--transfer, --attended-transfer). A blind transfer
// REFERs the peer to the target straight away. An attended one first holds the call and places a
// consultation call to the target; once the target answers, it REFERs the peer to the target
// with a Replaces naming the consultation's dialog, so that the target swaps the consultation for
// the peer's new call. Each step is reported as a `transfer` event; when the peer says its new
// call is up, the transferred call is hung up.
class CallTransferor {
public:
    using Fail = std::function<void(std::string error)>;

    CallTransferor(std::string target, bool attended, SIPUAHelper& helper, EventWriter& events,
                   Fail fail);

    CallTransferor(const CallTransferor&) = delete;
    CallTransferor& operator=(const CallTransferor&) = delete;

    // The call to transfer is up.
    void start(const std::shared_ptr<Call>& call);

    // Whether the next outgoing call of the run is this transfer's consultation.
    bool expectsConsultation() const { return stage_ == Stage::consulting && !consultation_; }
    void onConsultationPlaced(const std::shared_ptr<Call>& call) { consultation_ = call; }
    void onConsultationConfirmed();
    void onConsultationEnded();
    // The call to transfer has ended, by this side once the transfer succeeded or otherwise.
    void onTransferredCallEnded();

    bool succeeded() const { return stage_ == Stage::succeeded; }

private:
    enum class Stage { idle, holding, consulting, referring, succeeded, failed };

    void placeConsultation();
    void refer(const std::optional<ReplacesDialog>& replaces);
    std::shared_ptr<EventManager> referEvents();
    void report(std::string_view state, std::string_view statusLine = {});
    void succeed();
    void failWith(std::string reason);

    std::string target_;
    bool attended_;
    SIPUAHelper& helper_;
    EventWriter& events_;
    Fail fail_;

    Stage stage_ = Stage::idle;
    std::shared_ptr<Call> transferred_;
    std::shared_ptr<Call> consultation_;
    WeakSelf<CallTransferor> self_{*this};
};

}  // namespace ortane::tools
