/*
 * Gives the DTMF queue, the transfers and the handling of received INFO a narrow view of the call
 * session. SessionLink provides that view by forwarding to the RTCSession it refers to.
 * InDialogFeatures creates one link and passes it to all three.
 */
#include "ortane/session/in_dialog_features.h"

#include "ortane/media/dtmf_sender.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/session/info.h"
#include "ortane/session/rtc_session.h"

namespace ortane {

// The call session as its tones, INFO and transfers see it.
class InDialogFeatures::SessionLink final : public InDialogSession {
public:
    explicit SessionLink(RTCSession& session) : session_(session) {}

    UA& ua() override { return session_.ua(); }
    RtcSessionState state() const override { return session_.state(); }
    const std::string& id() const override { return session_.id(); }
    std::shared_ptr<RTCSession> rtcSession() override { return session_.shared_from_this(); }
    EventManager& eventManager() override { return session_; }
    const std::string& contact() const override { return session_.contact(); }

    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 DialogRequestOptions options) override {
        return session_.sendRequest(method, std::move(options));
    }
    std::shared_ptr<EventManager> callEndingHandlers() override {
        return session_.sessionRequestHandlers();
    }

    DtmfSender* dtmfSender() override {
        // Looked up on each call, so a changed set of senders is seen. Senders without a track are
        // skipped, and the first audio sender decides.
        for (const auto& sender : session_.senders()) {
            if (sender && sender->track() && sender->track()->kind() == "audio") {
                return sender->dtmf();
            }
        }
        return nullptr;
    }

    // Shares the session's ownership: valid exactly as long as the session.
    std::weak_ptr<InDialogSession> weakSession() override {
        // The aliasing constructor pairs the session's reference count with a pointer to this
        // link, so locking the result keeps the session alive, not just the link.
        return std::shared_ptr<InDialogSession>(session_.shared_from_this(), this);
    }

private:
    RTCSession& session_;
};

// The link is declared before the queue and the transfers, so it is built before they take a
// reference to it and destroyed after them.
InDialogFeatures::InDialogFeatures(RTCSession& session)
    : link_(std::make_unique<SessionLink>(session)), dtmfQueue_(*link_), transfers_(*link_) {}

// Defined here because unique_ptr needs the complete SessionLink to delete it, and the header only
// declares that class.
InDialogFeatures::~InDialogFeatures() = default;

void InDialogFeatures::receiveInfo(const std::shared_ptr<IncomingRequest>& info) {
    // The qualification picks the free function; the bare name would find this method.
    ortane::receiveInfo(*link_, info);
}

}  // namespace ortane
