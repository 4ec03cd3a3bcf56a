#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/dialog/dialog.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/call_options.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_session.h"

namespace ortane::testing {

// A call session that stands in for the real one: it takes an INVITE with a UAS dialog, keeps
// every request that reaches it and answers what a test tells it to.
class FakeCallSession final : public UaSession,
                              public std::enable_shared_from_this<FakeCallSession> {
public:
    FakeCallSession(UA& ua, Direction direction)
        : ua_(ua), direction_(direction), events_(ua.logger()) {}

    // Gives the INVITE our tag, makes the dialog and registers the session with the user agent.
    void take(const std::shared_ptr<IncomingRequest>& invite) {
        invite_ = invite;
        invite->to_tag = "alice-tag";
        id_ = invite->call_id.value_or("") + invite->from_tag.value_or("");
        dialog = std::make_unique<Dialog>(*this, *invite, DialogRole::UAS);
        ua_.newRTCSession(shared_from_this());
    }
    // An outgoing session, registered under the id it would have.
    void place(std::string id) {
        id_ = std::move(id);
        ua_.newRTCSession(shared_from_this());
    }
    // Answers the INVITE with 200 and our Contact.
    void accept() {
        ReplyOptions options;
        options.extra_headers.push_back("Contact: <sip:alice-contact@client.invalid;transport=ws>");
        invite_->reply(200, std::move(options));
    }

    UA& ua() override { return ua_; }
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override {
        received.push_back(request);
        if (request->method == SipMethod::BYE) {
            request->reply(200);
        }
    }
    bool isEnded() const override { return ended; }
    const std::string& id() const override { return id_; }
    Direction direction() const override { return direction_; }
    EventManager& eventManager() override { return events_; }
    void terminate() override {
        ++terminations;
        ended = true;
        ua_.destroyRTCSession(*this);
    }
    std::shared_ptr<RTCSession> rtcSession() override { return nullptr; }

    std::vector<std::string> receivedMethods() const {
        std::vector<std::string> methods;
        for (const auto& request : received) {
            methods.push_back(request->method_name);
        }
        return methods;
    }

    std::unique_ptr<Dialog> dialog;
    std::vector<std::shared_ptr<IncomingRequest>> received;
    bool ended = false;
    int terminations = 0;

private:
    UA& ua_;
    Direction direction_;
    EventManager events_;
    std::string id_;
    std::shared_ptr<IncomingRequest> invite_;
};

// Makes FakeCallSessions and keeps each, newest last.
class FakeCallSessionFactory final : public CallSessionFactory {
public:
    void receiveInvite(UA& ua, const std::shared_ptr<IncomingRequest>& invite) override {
        auto session = std::make_shared<FakeCallSession>(ua, Direction::incoming);
        sessions.push_back(session);
        session->take(invite);
    }
    std::shared_ptr<UaSession> call(UA& ua, std::string_view target,
                                    const CallOptions& options) override {
        auto session = std::make_shared<FakeCallSession>(ua, Direction::outgoing);
        sessions.push_back(session);
        targets.emplace_back(target);
        placedWith.push_back(options);
        session->place("outgoing-" + std::to_string(sessions.size()));
        return session;
    }

    std::vector<std::shared_ptr<FakeCallSession>> sessions;
    std::vector<std::string> targets;
    std::vector<CallOptions> placedWith;
};

}  // namespace ortane::testing
