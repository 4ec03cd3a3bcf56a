/*
 * Plays the host's side of the phone-link channel and checks how DesktopPhoneLinks empties the
 * host's inbox. A drain asks for the pending entries, passes the well-formed ones to a real
 * ExternalDialCoordinator and acknowledges their ids; it starts from initialize, from drain or
 * from the host's "available" message. Outcomes are read from the recorded calls and from the
 * coordinator's message. Replies travel through the event loop, so a test calls settle before it
 * looks.
 */
#include "lib/features/phone_links/application/desktop_phone_links.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <vector>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_responder.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using testing::FakeTime;

// A drain is a chain of request, reply and acknowledgement in which one step can queue the next,
// so the loop gets a fixed 20 rounds, not one.
void settle() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
    }
}

// Builds an entry with all three keys. One that lacks some of them, like "b" in the first test, is
// neither passed on nor acknowledged.
ChannelValue entry(const QString& id, const QString& uri, qint64 receivedAt = 1'700'000'000'000) {
    return ChannelValue::Map{{QStringLiteral("id"), id},
                             {QStringLiteral("uri"), uri},
                             {QStringLiteral("receivedAt"), receivedAt}};
}

// The host's side of the channel: an inbox the test fills, and the calls it received.
class DesktopPhoneLinksTest : public ::testing::Test {
protected:
    DesktopPhoneLinksTest() {
        testing::ensureCoreApplication();
        hostChannel.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
            // Recorded before any answer, so failed and held requests count as well.
            calls.push_back(call.method);
            if (call.method == QLatin1String("getPending")) {
                if (failGetPending) {
                    responder.error(QStringLiteral("failed"), QStringLiteral("inbox"));
                    return;
                }
                // Keeping the responder lets a test choose when the reply arrives. The flag is
                // read on each request, so clearing it affects later requests and not those
                // already held.
                if (holdGetPending) {
                    held.push_back(responder);
                    return;
                }
                responder.success(inbox);
            } else if (call.method == QLatin1String("acknowledge")) {
                acknowledged.push_back(call.argument);
                responder.success();
            }
        });
    }

    // Members are built in this order, and later ones take earlier ones: the link comes before
    // both of its ends, and the clock, log and journal come before the coordinator.
    ChannelLink link;
    MethodChannel hostChannel{link.host(), HostChannelNames::phoneLinks};
    ChannelValue::List inbox;
    bool failGetPending = false;
    bool holdGetPending = false;
    std::vector<MethodResponder> held;
    std::vector<QString> calls;
    std::vector<ChannelValue> acknowledged;

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    ExternalDialCoordinator coordinator{time, time, journal};
    DesktopPhoneLinks links{coordinator, link.library()};
};

TEST_F(DesktopPhoneLinksTest, TakesWellFormedEntriesAndAcknowledgesOnlyThose) {
    // "b" has no uri and "junk" is not a map, so neither is acknowledged. "c" is well formed, and
    // is acknowledged although its scheme is refused: the shape of an entry decides, not whether
    // its link can be dialled.
    inbox = {entry("a", "tel:1"), ChannelValue::Map{{QStringLiteral("id"), "b"}}, "junk",
             entry("c", "sip:x")};
    auto initializing = links.initialize();
    settle();
    EXPECT_EQ(calls, (std::vector<QString>{"getPending", "acknowledge"}));
    ASSERT_EQ(acknowledged.size(), 1u);
    EXPECT_EQ(acknowledged[0], (ChannelValue::List{"a", "c"}));
    EXPECT_FALSE(links.isDraining());
    // "c" was refused: its text shows; "a" waits for a sign-in.
    EXPECT_EQ(coordinator.message(),
              QStringLiteral("Only tel: and numeric callto: links are supported."));
}

TEST_F(DesktopPhoneLinksTest, AnAnnouncementDuringADrainMakesOneMorePass) {
    holdGetPending = true;
    auto initializing = links.initialize();
    settle();
    ASSERT_EQ(held.size(), 1u);
    auto draining = links.drain();
    auto drainingAgain = links.drain();  // still one extra pass
    // The second pass must find the inbox filled and replies no longer held, so both are set
    // before the first request is answered. That first, empty answer needs no acknowledgement; the
    // second pass brings "a" and does.
    holdGetPending = false;
    inbox = {entry("a", "tel:1")};
    held[0].success(ChannelValue::List{});
    settle();
    EXPECT_EQ(calls, (std::vector<QString>{"getPending", "getPending", "acknowledge"}));
    EXPECT_FALSE(links.isDraining());
}

TEST_F(DesktopPhoneLinksTest, APlatformErrorShowsTheBannerAndLaterDrainsStillRun) {
    failGetPending = true;
    auto initializing = links.initialize();
    settle();
    EXPECT_EQ(coordinator.message(), DesktopPhoneLinks::kUnavailable);
    EXPECT_FALSE(links.isDraining());
    failGetPending = false;
    inbox = {entry("a", "tel:1")};
    // The host announces new entries this way. It must start a fresh drain, which shows that the
    // failed one did not leave the object stuck in the draining state.
    hostChannel.invoke(QStringLiteral("available"));
    settle();
    EXPECT_EQ(calls.back(), QStringLiteral("acknowledge"));
}

TEST_F(DesktopPhoneLinksTest, WithoutAHostTheDrainStopsQuietly) {
    // With no handler on the host's side there is no inbox to read. Unlike the platform error
    // above, this leaves the banner empty.
    hostChannel.removeHandler();
    auto initializing = links.initialize();
    settle();
    EXPECT_FALSE(links.isDraining());
    EXPECT_FALSE(coordinator.message());
}

TEST_F(DesktopPhoneLinksTest, ALinkTheHostDroppedShowsItsText) {
    auto initializing = links.initialize();
    settle();
    // The text comes with the message itself; no inbox entry is involved.
    hostChannel.invoke(QStringLiteral("dropped"),
                       ChannelValue::Map{{QStringLiteral("message"), "Too many links."}});
    settle();
    EXPECT_EQ(coordinator.message(), QStringLiteral("Too many links."));
}

}  // namespace
}  // namespace nembra
