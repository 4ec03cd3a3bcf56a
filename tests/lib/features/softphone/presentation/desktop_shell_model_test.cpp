/*
 * The tests exercise the desktop shell model and its sidebar against a fake session, fake calls
 * and a fake browser. The fixture owns these and hands them to the shell, so a test can change
 * them before or after building it. Some values are read afresh on each query, while others are
 * checked after refresh(), which also passes on new notices. Messages for the user leave the shell
 * through its message signal, which the tests record with a spy.
 */
#include "lib/features/softphone/presentation/desktop_shell_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "lib/core/ui/sp_theme.h"
#include "lib/features/softphone/presentation/desktop_section_keys.h"
#include "support/fake_time.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeDesktopCalls;
using testing::FakeDesktopSession;
using testing::FakeTime;

class DesktopShellModelTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }

    // The shell refers to the fixture's own fields, so it must not outlive the fixture. One fake
    // time serves as both clock and timers, which keeps the two in step.
    std::unique_ptr<DesktopShellModel> makeShell() {
        return std::make_unique<DesktopShellModel>(
            DesktopShellModel::Services{.session = session,
                                        .calls = calls,
                                        .theme = theme,
                                        .clock = time,
                                        .timers = time,
                                        .openUrl =
                                            [this](const QUrl& url) {
                                                // Each address is recorded even when browserWorks is
                                                // false, so a failed opening still counts as an
                                                // attempt.
                                                opened.append(url.toString());
                                                return browserWorks;
                                            },
                                        .helpUrl = QUrl("https://support.example.com")});
    }
    // Returns a copy of the row as it is now, so a test has to call this again after a change.
    QVariantMap navItem(DesktopShellModel& shell, int row) {
        return shell.sidebar()->navItems().at(row).toMap();
    }
    void settle() { QCoreApplication::processEvents(); }

    FakeDesktopSession session;
    FakeDesktopCalls calls;
    SpTheme theme;
    FakeTime time;
    QStringList opened;
    bool browserWorks = true;
};

TEST_F(DesktopShellModelTest, TitlesAndTheVoicemailSubtitle) {
    auto shell = makeShell();
    EXPECT_EQ(shell->pageTitle(), "Home");
    EXPECT_EQ(shell->pageSubtitle(), "");
    shell->selectSection(DesktopSection::voicemail);
    EXPECT_EQ(shell->pageTitle(), "Voicemail");
    EXPECT_EQ(shell->pageSubtitle(), "0 unread · 0 messages");
    session.unread = 2;
    session.voicemails = 5;
    // The counts are read when the subtitle is asked for, so no refresh is needed after changing
    // them.
    EXPECT_EQ(shell->pageSubtitle(), "2 unread · 5 messages");
    shell->selectSection(DesktopSection::featureCodes);
    EXPECT_EQ(shell->section(), "feature-codes");
    EXPECT_EQ(shell->pageTitle(), "Feature Codes");
}

TEST_F(DesktopShellModelTest, OverlaysFollowThePhaseAndTheSection) {
    struct Case {
        std::optional<CallPhase> phase;
        DesktopSection section;
        bool incoming;
        bool background;
    };
    // A ringing call is shown over whatever section is open, home included. A call being dialed or
    // in progress gets the background display only away from home, so an active call on home shows
    // neither.
    const Case cases[] = {
        {std::nullopt, DesktopSection::settings, false, false},
        {CallPhase::incoming, DesktopSection::settings, true, false},
        {CallPhase::incoming, DesktopSection::home, true, false},
        {CallPhase::active, DesktopSection::settings, false, true},
        {CallPhase::dialing, DesktopSection::contacts, false, true},
        {CallPhase::active, DesktopSection::home, false, false},
    };
    auto shell = makeShell();
    for (const Case& item : cases) {
        // The phase is set before the section changes, so both the selection and the refresh work
        // from the same case.
        calls.phase = item.phase;
        shell->selectSection(item.section);
        shell->refresh();
        EXPECT_EQ(shell->showIncomingCall(), item.incoming)
            << sectionKey(item.section).toStdString();
        EXPECT_EQ(shell->showBackgroundCall(), item.background)
            << sectionKey(item.section).toStdString();
        EXPECT_FALSE(shell->showVideoCall());
    }
    calls.errorText = "Call failed.";
    EXPECT_EQ(shell->callError(), "Call failed.");
}

TEST_F(DesktopShellModelTest, CloudMatchesOpenContactsUntilTheSidebarChoosesAgain) {
    auto shell = makeShell();
    shell->viewCloudMatches("ada");
    EXPECT_EQ(shell->section(), "contacts");
    EXPECT_EQ(shell->cloudContactSearch(), "ada");
    // Contacts is already open, yet choosing it again must still clear the cloud search. Treating
    // a repeated choice as no change would leave "ada" in place.
    shell->sidebar()->choose("contacts");
    EXPECT_EQ(shell->section(), "contacts");
    EXPECT_EQ(shell->cloudContactSearch(), "");
}

TEST_F(DesktopShellModelTest, HelpFallsBackToAMessageWithTheAddress) {
    auto shell = makeShell();
    QSignalSpy messages(shell.get(), &DesktopShellModel::message);
    // Help opens the browser through the sidebar just as openHelp() does directly, and a
    // successful opening produces no message.
    shell->sidebar()->choose("help");
    EXPECT_EQ(opened, QStringList({"https://support.example.com"}));
    EXPECT_EQ(messages.count(), 0);
    browserWorks = false;
    shell->openHelp();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(),
              "Could not open your browser. Visit https://support.example.com for help.");
}

TEST_F(DesktopShellModelTest, TheSessionsNoticeIsShownOnceEach) {
    auto shell = makeShell();
    QSignalSpy messages(shell.get(), &DesktopShellModel::message);
    shell->refresh();
    EXPECT_EQ(messages.count(), 0);
    session.latestNotice = DesktopNotice{.serial = 1, .text = "Calls could not be saved."};
    shell->refresh();
    // The second refresh sees the notice with serial 1 again and must stay silent; otherwise each
    // later refresh would repeat it.
    shell->refresh();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Calls could not be saved.");
    session.latestNotice = DesktopNotice{.serial = 2, .text = "Again."};
    shell->refresh();
    EXPECT_EQ(messages.count(), 2);
}

TEST_F(DesktopShellModelTest, VoicemailBadgeColourFollowsTheActiveRow) {
    session.unread = 3;
    auto shell = makeShell();
    // Row 2 is the voicemail entry. Its badge is coral while another section is open and takes the
    // primary colour once the row itself is active.
    EXPECT_EQ(navItem(*shell, 2)["badge"].toInt(), 3);
    EXPECT_EQ(navItem(*shell, 2)["badgeColor"].value<QColor>(),
              QColor::fromRgba(SpColors::dark().coral));
    shell->selectSection(DesktopSection::voicemail);
    EXPECT_EQ(navItem(*shell, 2)["badgeColor"].value<QColor>(),
              QColor::fromRgba(SpColors::dark().primary));
    EXPECT_EQ(navItem(*shell, 0)["badge"].toInt(), 0);
}

TEST_F(DesktopShellModelTest, SettingsMenuMarksFeatureCodes) {
    auto shell = makeShell();
    EXPECT_FALSE(shell->sidebar()->settingsActive());
    shell->selectSection(DesktopSection::featureCodes);
    // The list is fetched after the selection, because it is a copy and would not follow a later
    // change.
    const QVariantList items = shell->sidebar()->settingsItems();
    EXPECT_TRUE(shell->sidebar()->settingsActive());
    EXPECT_TRUE(items[0].toMap()["selected"].toBool());
    EXPECT_FALSE(items[1].toMap()["selected"].toBool());
    EXPECT_FALSE(items[2].toMap()["selected"].toBool());
}

TEST_F(DesktopShellModelTest, AccountStatusDuringCalls) {
    auto shell = makeShell();
    SidebarModel& sidebar = *shell->sidebar();
    EXPECT_EQ(sidebar.statusText(), "Available");
    EXPECT_EQ(sidebar.statusDotColor(), QColor::fromRgba(SpColors::dark().green));
    // A call that is still ringing already counts as being in a call.
    calls.phase = CallPhase::incoming;
    shell->refresh();
    EXPECT_EQ(sidebar.statusText(), "In call");
    EXPECT_EQ(sidebar.statusDotColor(), QColor::fromRgba(SpColors::dark().coral));
    // A lost connection takes over the dot's colour, from coral to yellow, while the text keeps
    // both facts.
    session.phase = VoiceConnectionPhase::reconnecting;
    shell->refresh();
    EXPECT_EQ(sidebar.statusText(), "In call · Reconnecting");
    EXPECT_EQ(sidebar.statusDotColor(), QColor::fromRgba(SpColors::dark().yellow));
    EXPECT_EQ(sidebar.accountLine(), "Acme · In call · Reconnecting");
}

TEST_F(DesktopShellModelTest, WithoutASessionTheSidebarShowsAQuestionMark) {
    // The session is removed before the shell is built, so the sidebar never had a name to show.
    session.signedIn.reset();
    auto shell = makeShell();
    EXPECT_EQ(shell->sidebar()->userName(), "");
    EXPECT_EQ(shell->sidebar()->initials(), "?");
}

TEST_F(DesktopShellModelTest, SigningOutOnceAndAFailureIsReported) {
    auto shell = makeShell();
    SidebarModel& sidebar = *shell->sidebar();
    QSignalSpy messages(shell.get(), &DesktopShellModel::message);
    sidebar.signOut();
    // The fake session holds the first sign-out open, so this second request arrives while it is
    // running and must not send another command.
    sidebar.signOut();
    EXPECT_EQ(session.commands, QStringList({"signOut"}));
    EXPECT_TRUE(sidebar.signingOut());
    EXPECT_EQ(sidebar.accountTooltip(), "Signing out…");
    // The failure is set before release(), which lets the waiting sign-out end with it. The
    // exception's own text does not reach the user; the message is a fixed sentence.
    session.failure = std::make_exception_ptr(std::runtime_error("keyring"));
    session.release();
    // The shell handles the result in a later turn of the event loop, so the checks have to wait
    // for one.
    settle();
    EXPECT_FALSE(sidebar.signingOut());
    EXPECT_EQ(sidebar.accountTooltip(), "Account menu · Available");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(),
              "Sign out could not be completed securely. Please try again.");
}

}  // namespace
}  // namespace nembra
