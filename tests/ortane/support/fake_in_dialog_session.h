#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ortane/event_manager/event_manager.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/ua/ua.h"
#include "support/fake_media_engine.h"

namespace ortane::testing {

// A call as its tones, INFO and transfers see it, on a real user agent: the state is the test's,
// and every in-dialog request is kept instead of sent, with the handlers it was given.
class FakeInDialogSession final : public InDialogSession,
                                  public std::enable_shared_from_this<FakeInDialogSession> {
public:
    struct Sent {
        SipMethod method;
        DialogRequestOptions options;
    };

    explicit FakeInDialogSession(UA& ua) : events(ua.logger()), ua_(ua) {}

    UA& ua() override { return ua_; }
    RtcSessionState state() const override { return currentState; }
    const std::string& id() const override { return id_; }
    std::shared_ptr<RTCSession> rtcSession() override { return nullptr; }
    EventManager& eventManager() override { return events; }
    const std::string& contact() const override { return contact_; }

    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 DialogRequestOptions options) override {
        sent.push_back({method, options});
        OutgoingRequestParams params;
        params.cseq = nextCSeq++;
        return std::make_shared<OutgoingRequest>(method, URI("sip", "bob", "example.com"), ua_,
                                                 params, options.extraHeaders, options.body);
    }
    // Each failure that would end the call is kept as a word.
    std::shared_ptr<EventManager> callEndingHandlers() override {
        auto handlers = std::make_shared<EventManager>(ua_.logger());
        handlers->on<EventOnRequestTimeout>(
            [this](const EventOnRequestTimeout&) { failures.push_back("timeout"); });
        handlers->on<EventOnTransportError>(
            [this](const EventOnTransportError&) { failures.push_back("transport error"); });
        handlers->on<EventOnDialogError>(
            [this](const EventOnDialogError&) { failures.push_back("dialog error"); });
        return handlers;
    }

    DtmfSender* dtmfSender() override { return hasAudio ? &audio : nullptr; }
    std::weak_ptr<InDialogSession> weakSession() override { return shared_from_this(); }

    // The handlers of the last request sent.
    EventManager& lastHandlers() { return *sent.back().options.eventHandlers; }

    RtcSessionState currentState = RtcSessionState::confirmed;
    EventManager events;
    std::vector<Sent> sent;
    std::vector<std::string> failures;
    FakeDtmfSender audio;
    bool hasAudio = true;
    std::int64_t nextCSeq = 7;

private:
    UA& ua_;
    std::string id_ = "fake-call";
    std::string contact_ = "<sip:alice@client.invalid;transport=ws>";
};

}  // namespace ortane::testing
