/*
 * Checks when an incoming phone link is dialled, kept waiting, refused or dropped. A received link
 * is parsed and checked for repeats, then a deferred evaluation weighs it against the session, the
 * bound dialer and the shell's busy state. It is dialled if all of them allow it; otherwise it
 * waits or is dropped, with a banner text. Because evaluations are deferred, a test must call
 * settle after changing the session or the clock; the receive helper does so itself.
 */
#include "lib/features/phone_links/application/external_dial_coordinator.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/deferred_tasks.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::FakeTime;

class DialCoordinatorTest : public ::testing::Test {
protected:
    // Runs the evaluations queued so far, and what they queue in turn.
    void settle() { deferred.settle(); }
    // Does not settle, so a test with a waiting link must do that before it looks at the result.
    // The default realm matches the phone-context used in the links below.
    void signIn(bool registered = true, std::optional<QString> realm = QStringLiteral("pbx.test")) {
        coordinator.updateSession({.account = QStringLiteral("acc/user"),
                                   .realm = std::move(realm),
                                   .registered = registered,
                                   .signedIn = true});
    }
    // The address of shell only identifies the binding, and unbindDialer must be given the same
    // one. The busy state is read through a callback, so changing shellBusy has no effect until
    // something triggers an evaluation.
    void bind() {
        coordinator.bindDialer(
            &shell, [this](const QString& number) { dialled.push_back(number); },
            [this] { return shellBusy; });
    }
    void receive(const QString& id, const QString& uri, std::optional<QDateTime> at = {}) {
        coordinator.receive(id, uri, at.value_or(time.now()));
        settle();
    }
    int journalCount(DiagnosticResult result) const {
        int count = 0;
        for (const DiagnosticRecord& record : journal.events()) {
            count += record.event == DiagnosticEvent::phoneLink && record.result == result;
        }
        return count;
    }

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    // Declared before the coordinator, which takes its defer function on construction.
    testing::DeferredTasks deferred;
    ExternalDialCoordinator coordinator{time, time, journal, deferred.defer()};
    int shell = 0;
    bool shellBusy = false;
    std::vector<QString> dialled;
};

TEST_F(DialCoordinatorTest, DialsAtOnceWhenThePhoneCanDial) {
    signIn();
    bind();
    int notified = 0;
    coordinator.addListener([&] { ++notified; });
    // The escaped space and the brackets are dropped, so "+1%20(415)" is dialled as "+1415".
    receive("1", "tel:+1%20(415)");
    EXPECT_EQ(dialled, std::vector<QString>{QStringLiteral("+1415")});
    EXPECT_FALSE(coordinator.pending());
    EXPECT_TRUE(coordinator.bannerText().isEmpty());
    EXPECT_EQ(notified, 1);  // one evaluation for the whole turn
    EXPECT_EQ(journalCount(DiagnosticResult::succeeded), 1);
}

TEST_F(DialCoordinatorTest, AnIdIsTakenOnceAndTheOldestOfMoreThan128IsForgotten) {
    signIn();
    bind();
    receive("first", "tel:100");
    // The number differs but the id does not, and the id alone decides: nothing is dialled.
    receive("first", "tel:101");
    ASSERT_EQ(dialled.size(), 1u);
    // "first" and these 128 make 129 ids, one more than are remembered, so the oldest goes. The
    // numbers are all different because the clock stands still and a repeated link would be
    // ignored for that reason instead.
    for (int i = 0; i < 128; ++i) {
        receive(QString::number(i), "tel:2" + QString::number(i));
    }
    receive("first", "tel:102");  // pushed out by the 128 after it
    // 1 + 128 + 1 = 130; the second "first" was ignored and the third was dialled.
    EXPECT_EQ(dialled.size(), 130u);
    EXPECT_EQ(dialled.back(), QStringLiteral("102"));
    receive("127", "tel:103");  // still remembered
    EXPECT_EQ(dialled.size(), 130u);
}

TEST_F(DialCoordinatorTest, TheSameLinkWithin3SecondsIsTakenOnce) {
    signIn();
    bind();
    receive("a", "tel:555");
    // One millisecond short of 3 s, so "b" is a repeat despite its new id.
    time.advance(2999ms);
    receive("b", "tel:555");
    EXPECT_EQ(dialled.size(), 1u);
    receive("c", "tel:555;phone-context=pbx.test");  // another fingerprint
    EXPECT_EQ(dialled.size(), 2u);
    // Exactly 3 s after "c" the same link is accepted again, so the window excludes its end.
    time.advance(3s);
    receive("d", "tel:555;phone-context=pbx.test");
    EXPECT_EQ(dialled.size(), 3u);
}

TEST_F(DialCoordinatorTest, RefusalsBecomeBannerTexts) {
    // Each case sets one reason for refusing the link "x" and names the message it must produce.
    struct Case {
        const char* name;
        bool sessionBusy;
        bool shellBusy;
        bool alreadyWaiting;
        QString message;
    };
    const std::vector<Case> cases{
        {"session busy", true, false, false, ExternalDialCoordinator::kBusyRefusal},
        {"shell busy", false, true, false, ExternalDialCoordinator::kBusyRefusal},
        {"already waiting", false, false, true, ExternalDialCoordinator::kAlreadyWaiting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own clock, queue and coordinator, so no remembered id or message
        // carries over to the next.
        FakeTime caseTime;
        std::vector<std::function<void()>> queue;
        ExternalDialCoordinator subject(caseTime, caseTime, journal,
                                        [&](std::function<void()> task) { queue.push_back(task); });
        std::vector<QString> calls;
        bool busy = c.shellBusy;
        // In the waiting case the phone is not registered, so the first link cannot be dialled and
        // still occupies the only waiting place when the second arrives.
        subject.updateSession({.account = QStringLiteral("a/u"),
                               .busy = c.sessionBusy,
                               .registered = !c.alreadyWaiting,
                               .signedIn = true});
        subject.bindDialer(
            &calls, [&](const QString& n) { calls.push_back(n); }, [&] { return busy; });
        if (c.alreadyWaiting) {
            subject.receive(QStringLiteral("w"), QStringLiteral("tel:1"), caseTime.now());
        }
        subject.receive(QStringLiteral("x"), QStringLiteral("tel:2"), caseTime.now());
        for (auto& task : queue) {
            task();
        }
        EXPECT_EQ(subject.message(), c.message);
        EXPECT_TRUE(calls.empty());
        // A refusal must not disturb a link that already waits, and a refused link must not become
        // the waiting one.
        EXPECT_EQ(subject.pending().has_value(), c.alreadyWaiting);
    }
}

TEST_F(DialCoordinatorTest, AParseFailureShowsItsMessage) {
    // No session or dialer is needed: the link fails while being parsed, before either matters.
    // The message stays until it is cancelled.
    receive("1", "sip:1@x");
    EXPECT_EQ(coordinator.bannerText(),
              QStringLiteral("Only tel: and numeric callto: links are supported."));
    EXPECT_EQ(journalCount(DiagnosticResult::failed), 1);
    coordinator.cancel();
    EXPECT_TRUE(coordinator.bannerText().isEmpty());
}

TEST_F(DialCoordinatorTest, TheContextIsComparedWithTheRealmOnlyWhenSignedIn) {
    // Without a session there is no realm to compare the context with, so the link waits instead
    // of being refused.
    receive("1", "tel:1234;phone-context=Other.test");
    ASSERT_TRUE(coordinator.pending());
    EXPECT_EQ(coordinator.bannerText(), QStringLiteral("1234 — Sign in to call."));
    // Signing in supplies the realm, and "Other.test" does not match it. The link is dropped
    // although the phone is not registered yet, so the comparison does not wait for registration.
    signIn(false, QStringLiteral("PBX.test"));
    settle();
    EXPECT_FALSE(coordinator.pending());
    EXPECT_EQ(coordinator.message(), ExternalDialCoordinator::kOtherSystem);

    coordinator.cancel();
    bind();
    // The context matches "PBX.test" in spite of the different case, so only the registration is
    // still to come.
    receive("2", "tel:1234;phone-context=pbx.test");
    EXPECT_EQ(dialled.size(), 0u);  // not registered yet: waits
    EXPECT_EQ(coordinator.bannerText(), QStringLiteral("1234 — Waiting for the phone to connect…"));
    signIn(true, QStringLiteral("PBX.test"));
    settle();
    EXPECT_EQ(dialled, std::vector<QString>{QStringLiteral("1234")});
}

TEST_F(DialCoordinatorTest, AWaitingLinkExpiresAfter60SecondsAndThenOnlyCallDialsIt) {
    signIn(false);
    bind();
    receive("1", "tel:42", time.now().addSecs(3600));  // a future arrival counts as now
    // 59 s + 1 s reaches the limit of 60 s exactly. Had the arrival time an hour ahead been used
    // as given, the link would not have expired here.
    time.advance(59s);
    settle();
    EXPECT_FALSE(coordinator.pending()->expired);
    time.advance(1s);
    settle();
    ASSERT_TRUE(coordinator.pending());
    EXPECT_TRUE(coordinator.pending()->expired);
    EXPECT_TRUE(coordinator.offersCall());
    EXPECT_EQ(coordinator.bannerText(),
              QStringLiteral("42 — Automatic dialing expired. Select Call when ready."));
    // Asking too early neither dials nor loses the link, so the same request works after the
    // sign-in below.
    coordinator.callNow();  // cannot dial yet
    EXPECT_TRUE(dialled.empty());
    signIn(true);
    settle();
    EXPECT_TRUE(dialled.empty());  // expired links wait for the user
    coordinator.callNow();
    EXPECT_EQ(dialled, std::vector<QString>{QStringLiteral("42")});
}

TEST_F(DialCoordinatorTest, ACallThatStartsCancelsTheWaitingLink) {
    signIn(false);
    bind();
    receive("1", "tel:42");
    shellBusy = true;
    // The flag is a plain variable that the coordinator cannot watch, so refresh asks for the
    // evaluation that notices the call.
    coordinator.refresh();
    settle();
    EXPECT_FALSE(coordinator.pending());
    EXPECT_EQ(coordinator.message(), ExternalDialCoordinator::kCancelledByCall);
}

TEST_F(DialCoordinatorTest, SignOutOrAnotherAccountDropsTheLinkAndTheDialer) {
    signIn(false);
    bind();
    receive("1", "tel:42");
    // The new account is registered and could dial, yet the link belonged to the old one and must
    // not be dialled from here. The dialer was bound for the old account too, so canDial stays
    // false until bind is called again.
    coordinator.updateSession(
        {.account = QStringLiteral("other/user"), .registered = true, .signedIn = true});
    settle();
    EXPECT_FALSE(coordinator.pending());
    EXPECT_FALSE(coordinator.canDial());
    coordinator.unbindDialer(&dialled);  // not the bound shell: no effect either way
    bind();
    EXPECT_TRUE(coordinator.canDial());
    coordinator.unbindDialer(&shell);
    EXPECT_FALSE(coordinator.canDial());
}

}  // namespace
}  // namespace nembra
