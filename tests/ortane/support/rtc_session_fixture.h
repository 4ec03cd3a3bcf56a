#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "ortane/api/call.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_factory.h"
#include "support/fake_media_engine.h"
#include "ua_fixture.h"

// Call sessions of a real facade and user agent, registered over the scripted peer, with the
// fake media engine on the same fake loop.
//
//   RtcSessionTest: peer.inject(incomingInvite()); answer(); ...
namespace ortane::testing {

inline const std::string kPeerContact = "Contact: <sip:bob@192.0.2.7;transport=ws>";

class RtcSessionTest : public ::testing::Test {
protected:
    // `configure` may change the account's settings before the user agent starts.
    explicit RtcSessionTest(const std::function<void(UaSettings&)>& configure = {})
        : fixture_(std::make_unique<UaFixture>()),
          peer(*fixture_),
          engine_(std::make_unique<FakeMediaEngine>(peer.loop)),
          engine(*engine_),
          recorder(peer.helper) {
        if (configure) {
            configure(peer.settings);
        }
        peer.helper.addSipUaHelperListener(recorder);
        peer.helper.setCallSessionFactory(std::make_shared<RTCSessionFactory>(engine));
        peer.connectAndRegister();
        peer.listener.events.clear();
    }
    // The user agent and its sessions go before the engine their connections belong to.
    ~RtcSessionTest() override { fixture_.reset(); }

    // --- the called side

    // An INVITE of bob's that opens a call, with an audio offer unless a body is given.
    static PeerRequest incomingInvite(std::optional<std::string> body = std::nullopt) {
        PeerRequest invite;
        invite.method = "INVITE";
        invite.headers = {kPeerContact};
        invite.body = body.value_or(fakeSdp(SdpType::offer));
        if (!invite.body.empty()) {
            invite.headers.push_back("Content-Type: application/sdp");
        }
        return invite;
    }
    // A request of bob's inside the call that `invite` opened; `ours` is the 180 or 200 that
    // carries our To tag.
    static PeerRequest inDialog(const PeerRequest& invite, const SentMessage& ours,
                                std::string method, std::int64_t cseq) {
        PeerRequest request = invite;
        request.method = std::move(method);
        request.to = ours.header("To").value_or("");
        request.cseq = cseq;
        request.branch = invite.branch + "-" + std::to_string(cseq) + request.method;
        request.headers = {kPeerContact};
        request.body.clear();
        return request;
    }
    static PeerRequest ackFor(const PeerRequest& invite, const SentMessage& ok,
                              std::string body = {}) {
        PeerRequest ack = inDialog(invite, ok, "ACK", invite.cseq);
        ack.body = std::move(body);
        if (!ack.body.empty()) {
            ack.headers.push_back("Content-Type: application/sdp");
        }
        return ack;
    }

    // Takes bob's INVITE: the session rings. Gives the 180.
    SentMessage ring(const PeerRequest& invite) {
        peer.inject(invite);
        EXPECT_EQ(peer.nextSent().status(), 100);
        SentMessage ringing = peer.nextSent();
        EXPECT_EQ(ringing.status(), 180);
        return ringing;
    }
    // Answers the ringing call with the facade's voice-only options. Gives the 200.
    SentMessage answer() {
        call()->answer(peer.helper.buildCallOptions(true));
        SentMessage ok = peer.nextSent();
        EXPECT_EQ(ok.status(), 200) << ok.text;
        return ok;
    }
    // An incoming call through to confirmed; gives the INVITE and our 200.
    std::pair<PeerRequest, SentMessage> establishIncoming() {
        PeerRequest invite = incomingInvite();
        ring(invite);
        SentMessage ok = answer();
        peer.inject(ackFor(invite, ok));
        peer.loop.runPending();
        EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
        return {invite, ok};
    }

    // --- the calling side

    // Places a voice-only call to bob; gives the INVITE.
    SentMessage placeCall(const std::string& target = "bob") {
        EXPECT_TRUE(peer.helper.call(target, {.voiceOnly = true}));
        SentMessage invite = peer.nextSent();
        EXPECT_EQ(invite.method(), "INVITE");
        return invite;
    }
    // Bob's 200 with his answer and Contact.
    void acceptCall(const SentMessage& invite, std::vector<std::string> headers = {}) {
        headers.push_back(kPeerContact);
        headers.push_back("Content-Type: application/sdp");
        peer.reply(invite, 200, headers, fakeSdp(SdpType::answer));
    }
    // An outgoing call through to confirmed; gives the INVITE.
    SentMessage establishOutgoing() {
        SentMessage invite = placeCall();
        acceptCall(invite);
        SentMessage ack = peer.nextSent();
        EXPECT_EQ(ack.method(), "ACK");
        EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
        return invite;
    }
    // A request of bob's inside the call we placed with `invite`.
    static PeerRequest fromCallee(const SentMessage& invite, std::string method,
                                  std::int64_t cseq) {
        PeerRequest request;
        request.method = std::move(method);
        request.from = invite.header("To").value_or("") + ";tag=peer-tag";
        request.to = invite.header("From").value_or("");
        request.callId = invite.header("Call-ID").value_or("");
        request.cseq = cseq;
        request.branch = "z9hG4bKcallee" + request.method + std::to_string(cseq);
        request.headers = {kPeerContact};
        return request;
    }

    // --- reading

    // The next message sent that is not a 100 Trying.
    SentMessage nextAfterTrying() {
        SentMessage sent = peer.nextSent();
        while (sent.status() == 100) {
            sent = peer.nextSent();
        }
        return sent;
    }

    std::shared_ptr<Call> call() {
        return recorder.calls.empty() ? nullptr : recorder.calls.back();
    }
    std::shared_ptr<RTCSession> session() {
        auto current = call();
        return current ? current->rtcSession() : nullptr;
    }
    FakePeerConnection* connection() { return engine.lastConnection(); }
    std::vector<std::string> states() const { return recorder.names(); }
    // The cause of the call's ENDED or FAILED state.
    ErrorCause endCause() const {
        for (auto it = recorder.delivered.rbegin(); it != recorder.delivered.rend(); ++it) {
            if (it->state == CallStateEnum::ENDED || it->state == CallStateEnum::FAILED) {
                return it->cause.value_or(ErrorCause{});
            }
        }
        ADD_FAILURE() << "the call has not ended";
        return {};
    }

    std::unique_ptr<UaFixture> fixture_;
    UaFixture& peer;
    std::unique_ptr<FakeMediaEngine> engine_;
    FakeMediaEngine& engine;
    CallRecorder recorder;
};

}  // namespace ortane::testing
