// The stack's plain TCP socket against the test Kamailio's TCP listener: two user agents in this
// process register over TCP and one calls the other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

// The stack's headers first: they declare an `emit` that Qt's keyword macro would break.
#include "ortane/api/call.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "ortane/session/rtc_session_factory.h"
// clang-format off
#include "interop/kamailio_peer.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_tcp_client.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "support/fake_media_engine.h"
#include "support/qt_test_application.h"
#include "tests/ortane/support/call_recorder.h"
// clang-format on

namespace nembra::testing {
namespace {

using ortane::CallStateEnum;

// Bounds each wait separately: the call test has four such waits, so they may take 60 s together
// before the last one gives up.
constexpr int kLimitMs = 15'000;

// Discards the log events of the stack, so the two user agents add nothing to the test's output.
class QuietSink final : public ortane::LogSink {
public:
    void output(const ortane::LogEvent&) override {}
};

// Keeps the registration states the facade reports.
class RegistrationRecorder final : public ortane::SipUaHelperListener {
public:
    void callStateChanged(const std::shared_ptr<ortane::Call>&, const ortane::CallState&) override {
    }
    void transportStateChanged(const ortane::TransportState&) override {}
    // Only the newest state is kept, so registered() turns false again if a later report says
    // something else. Before the first report `last` is empty, which compares unequal to any
    // state.
    void registrationStateChanged(const ortane::RegistrationState& state) override {
        last = state.state;
    }
    void onNewNotify(const ortane::Notify&) override {}
    void onNewReinvite(const ortane::EventReInvite&) override {}

    std::optional<ortane::RegistrationStateEnum> last;
};

// One user agent on the Qt loop whose socket is plain TCP to the peer, with a scripted engine.
struct TcpPhone {
    // Members are built in the order of their declaration: the socket factories, the random source
    // and the engine come before the helper that is handed them, and `calls` comes after the
    // helper it takes. The listeners are added before start, so that no early report is missed.
    TcpPhone(ortane::EventLoop& loop, const KamailioPeer& peer, const KamailioUser& user)
        : tcp(loop),
          webSockets(loop),
          engine(loop),
          helper(std::make_unique<ortane::Logger>(std::make_unique<QuietSink>()),
                 ortane::SipStackServices{loop, webSockets, random, nullptr, &tcp}),
          calls(helper) {
        helper.setCallSessionFactory(std::make_shared<ortane::RTCSessionFactory>(engine));
        helper.addSipUaHelperListener(calls);
        helper.addSipUaHelperListener(registration);
        ortane::UaSettings settings;
        settings.transportType = ortane::TransportType::TCP;
        settings.host = "127.0.0.1";
        settings.port = std::to_string(peer.tcpPort);
        settings.uri = "sip:" + std::string(user.name) + "@" + peer.domain;
        settings.authorizationUser = user.name;
        settings.password = user.password;
        settings.realm = peer.domain;
        settings.register_ = true;
        settings.register_expires = 60;
        settings.iceServers.clear();
        helper.start(settings);
    }
    // Members go in reverse order, so `registration` and `calls` are destroyed before the helper.
    // Removing them first keeps the helper from reporting to a listener that no longer exists.
    ~TcpPhone() {
        helper.removeSipUaHelperListener(registration);
        helper.removeSipUaHelperListener(calls);
    }

    // Searches all the states delivered so far, not just the newest, so a state the call has
    // already left still counts: after a hangup, reached(CONFIRMED) stays true.
    bool reached(CallStateEnum state) const {
        for (const auto& delivered : calls.delivered) {
            if (delivered.state == state) {
                return true;
            }
        }
        return false;
    }
    bool registered() const {
        return registration.last == ortane::RegistrationStateEnum::REGISTERED;
    }

    QtTcpClientFactory tcp;
    QtWebSocketClientFactory webSockets;
    ortane::SecureRandomSource random;
    ortane::testing::FakeMediaEngine engine;
    ortane::SIPUAHelper helper;
    ortane::testing::CallRecorder calls;
    RegistrationRecorder registration;
};

// Owns the Qt loop and both phones. The phones are created by the test itself, on the loop that
// SetUp makes, and must not outlive that loop.
class KamailioTcpTest : public KamailioPeerTest {
protected:
    void SetUp() override {
        KamailioPeerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The port is 0 when peer.env names none, so the test stops here instead of waiting for a
        // registration that cannot come.
        ASSERT_GT(peer.tcpPort, 0) << "the peer names no TCP port";
        loop = std::make_unique<QtEventLoop>();
    }
    void TearDown() override {
        // A phone is null when the test ended before creating it.
        for (TcpPhone* phone : {alice.get(), bob.get()}) {
            if (phone) {
                phone->helper.stop();
            }
        }
        // Let the stopped stacks close their connections before the loop goes.
        processEventsUntil([] { return false; }, 300);
        // Both phones were built on *loop, so they are destroyed before it.
        bob.reset();
        alice.reset();
        loop.reset();
        KamailioPeerTest::TearDown();
    }

    std::unique_ptr<QtEventLoop> loop;
    std::unique_ptr<TcpPhone> alice;
    std::unique_ptr<TcpPhone> bob;
};

// Follows one call through its whole life: both users register, bob's side sees the call and
// answers it, both sides confirm, and alice's hangup ends it on both. Each step waits for the one
// before, since all of it runs on this thread's event loop.
TEST_F(KamailioTcpTest, RegistersOverTcpAndCallsAnotherTcpUser) {
    alice = std::make_unique<TcpPhone>(*loop, peer, kAlice);
    bob = std::make_unique<TcpPhone>(*loop, peer, kBob);
    ASSERT_TRUE(
        processEventsUntil([&] { return alice->registered() && bob->registered(); }, kLimitMs))
        << "alice registered: " << alice->registered() << ", bob: " << bob->registered();

    ASSERT_TRUE(alice->helper.call("bob"));
    ASSERT_TRUE(processEventsUntil([&] { return !bob->calls.calls.empty(); }, kLimitMs));
    EXPECT_EQ(bob->calls.calls.front()->remote_identity(), "alice");
    bob->calls.calls.front()->answer(bob->helper.buildCallOptions(true));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // In SIP the caller learns of the answer from the 200 response and the other side
            // completes with the ACK, so one side being confirmed does not show that the other is.
            return alice->reached(CallStateEnum::CONFIRMED) &&
                   bob->reached(CallStateEnum::CONFIRMED);
        },
        kLimitMs));

    alice->calls.calls.front()->hangup();
    EXPECT_TRUE(processEventsUntil(
        [&] { return alice->reached(CallStateEnum::ENDED) && bob->reached(CallStateEnum::ENDED); },
        kLimitMs));
    // Checked over the whole history, so a failure reported at any point of the call counts.
    EXPECT_FALSE(alice->reached(CallStateEnum::FAILED));
    EXPECT_FALSE(bob->reached(CallStateEnum::FAILED));
}

}  // namespace
}  // namespace nembra::testing
