/*
 * These tests drive the models behind the application frame without loading any QML: start-up, the
 * panel style sender, the choice of root page and the phone link banner. Fakes stand in for the
 * session, the banner source and the composition root. Their fields are plain values that announce
 * nothing, so a test changes them and then calls refresh() or a similar method on the model.
 * Start-up attempts stay suspended until a signal releases them, and time moves only when a test
 * advances it.
 */
#include <gtest/gtest.h>
#include <qcorosignal.h>

#include <QPointer>

#include "lib/core/ui/panel_style_sender.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/phone_link_banner_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_time.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeTime;

// Several turns are run so that work queued during one turn, such as the follow-up of a resumed
// coroutine, is done before the test looks at the result.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// A composition root that counts its disposals.
class FakeRoot final : public BootstrapRoot {
public:
    // The counter belongs to the caller and must outlive the root, so that a disposal can still be
    // counted after the root is gone.
    explicit FakeRoot(int& disposals) : disposals_(disposals) {}
    QObject* rootModel() override { return &model_; }
    QCoro::Task<void> dispose() override {
        ++disposals_;
        co_return;
    }

private:
    int& disposals_;
    QObject model_;
};

// Start-up attempts that end when the test says so.
class Attempts : public QObject {
    Q_OBJECT
public:
    BootstrapModel::Create create() {
        return [this]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
            ++started;
            // The outcome is fixed when the attempt starts, so changing failNext later affects
            // only the attempts that follow.
            const bool fail = failNext;
            // One emission of finish() resumes each attempt waiting at that moment, which lets a
            // test end overlapping attempts together.
            co_await qCoro(this, &Attempts::finish);
            if (fail) {
                throw std::runtime_error("The keyring could not be opened.");
            }
            co_return std::make_unique<FakeRoot>(disposals);
        };
    }
    void finishAll() { Q_EMIT finish(); }

    int started = 0;
    int disposals = 0;
    bool failNext = false;

signals:
    void finish();
};

class AppFrameModelsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
    FakeTime time;
    Attempts attempts;
};

TEST_F(AppFrameModelsTest, KeyringHintAfterThreeSecondsAndResetByRetry) {
    attempts.failNext = true;
    BootstrapModel model(attempts.create(), time);
    EXPECT_EQ(model.face(), "loading");
    // The hint is due at exactly 3000 ms: 2999 is still too early, and one more millisecond brings
    // it.
    time.advance(std::chrono::milliseconds(2999));
    EXPECT_FALSE(model.showKeyringHint());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model.showKeyringHint());
    EXPECT_TRUE(model.loadingLine().contains("keyring"));

    attempts.finishAll();
    settle();
    EXPECT_EQ(model.face(), "failure");
    EXPECT_EQ(model.errorText(), "The keyring could not be opened.");

    attempts.failNext = false;
    model.start();
    EXPECT_EQ(model.face(), "loading");
    EXPECT_FALSE(model.showKeyringHint());
    time.advance(std::chrono::seconds(2));
    EXPECT_FALSE(model.showKeyringHint()) << "the new attempt counts its own 3 s";
    attempts.finishAll();
    settle();
    EXPECT_EQ(model.face(), "root");
    // Seven seconds have passed since the retry began, but the attempt is over, so its hint must
    // not appear late.
    time.advance(std::chrono::seconds(5));
    EXPECT_FALSE(model.showKeyringHint());
}

TEST_F(AppFrameModelsTest, ASupersededAttemptsRootIsDisposed) {
    attempts.failNext = true;
    BootstrapModel model(attempts.create(), time);
    attempts.finishAll();
    settle();
    attempts.failNext = false;
    // The constructor already made the first attempt, which failed. These two calls overlap, so
    // three attempts have started, and a single finish() completes both of the pending ones.
    model.start();
    model.start();
    EXPECT_EQ(attempts.started, 3);
    attempts.finishAll();
    settle();
    EXPECT_EQ(model.face(), "root");
    EXPECT_EQ(attempts.disposals, 1) << "the second attempt's root was superseded";
}

TEST_F(AppFrameModelsTest, ARootCompletedAfterDisposalIsDisposed) {
    auto model = std::make_unique<BootstrapModel>(attempts.create(), time);
    // The model goes while its attempt is still suspended. The root that arrives afterwards has no
    // owner to show it, and must be disposed of instead of being left open.
    model.reset();
    attempts.finishAll();
    settle();
    EXPECT_EQ(attempts.disposals, 1);
}

TEST_F(AppFrameModelsTest, PanelStyleIsSentOncePerPaletteAndEndsOnTheTarget) {
    SpTheme theme;
    QList<QVariantMap> sent;
    PanelStyleSender sender(theme, [&](const QVariantMap& style) {
        sent.append(style);
        // Returning false reports that the style could not be delivered.
        return false;
    });
    // The sender sends the current style on construction, without waiting for a change.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 10);
    // With full alpha the colour is larger than a signed 32-bit integer can hold, so it is
    // compared as a 64-bit number.
    EXPECT_EQ(sent[0]["surface"].toLongLong(), 0xFF162329);

    sender.update();
    EXPECT_EQ(sent.size(), 1) << "an unchanged palette is not sent again, even after a failure";

    theme.changeTo(SpColors::light());
    for (double t : {0.25, 0.5, 0.75, 1.0}) {
        theme.setProgress(t);
    }
    // One send at construction plus four progress steps make five. Index 0 is the dark start and
    // index 1 is 0.25, so index 2 holds the halfway blend.
    EXPECT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.back(), PanelStyleSender::styleOf(SpColors::light()));
    EXPECT_EQ(sent[2], PanelStyleSender::styleOf(SpColors::dark().lerp(&SpColors::light(), 0.5)));
}

class FakeRootSession final : public RootSessionView {
public:
    RootSessionStatus status() const override { return current; }
    AppAppearance appearance() const override { return appearanceChoice; }
    ExternalDialFacts externalDialFacts() const override { return facts; }
    void resume() override { ++resumes; }

    RootSessionStatus current = RootSessionStatus::restoring;
    AppAppearance appearanceChoice = AppAppearance::dark;
    ExternalDialFacts facts;
    int resumes = 0;
};

TEST_F(AppFrameModelsTest, RootPagesFollowTheStatusAndKeepTheSignInModel) {
    FakeRootSession session;
    SpTheme theme(/*reducedMotion=*/true);
    int logins = 0;
    int shells = 0;
    QList<ExternalDialFacts> facts;
    bool systemDark = false;
    SoftphoneAppModel app(
        {.session = session,
         .theme = theme,
         .makeLogin =
             [&] {
                 ++logins;
                 return std::make_unique<QObject>();
             },
         .makeShell =
             [&] {
                 ++shells;
                 return std::make_unique<QObject>();
             },
         .updateExternalDial = [&](const ExternalDialFacts& f) { facts.append(f); },
         .systemIsDark = [&] { return systemDark; }});
    EXPECT_EQ(app.page(), "restoring-session");
    EXPECT_EQ(app.pageModel(), nullptr);

    session.current = RootSessionStatus::signedOut;
    app.refresh();
    // The pointer is kept to prove that the same model instance, with whatever the user has typed,
    // stays in place when the status moves on to signing in.
    QObject* login = app.pageModel();
    session.current = RootSessionStatus::signingIn;
    app.refresh();
    EXPECT_EQ(app.page(), "login-desktop");
    EXPECT_EQ(app.pageModel(), login) << "a running sign-in keeps the screen";
    EXPECT_EQ(logins, 1);

    session.current = RootSessionStatus::signedIn;
    session.facts = {.account = "a1/u1", .registered = true, .signedIn = true};
    app.refresh();
    EXPECT_EQ(app.page(), "softphone-desktop");
    EXPECT_EQ(shells, 1);
    EXPECT_EQ(facts.back(), session.facts);

    EXPECT_TRUE(theme.isDark());
    // With the automatic choice the theme asks systemIsDark, which answers false at first, so the
    // dark theme turns light. The later change to systemDark takes effect through
    // systemAppearanceChanged().
    session.appearanceChoice = AppAppearance::automatic;
    app.refresh();
    EXPECT_FALSE(theme.isDark());
    systemDark = true;
    app.systemAppearanceChanged();
    EXPECT_TRUE(theme.isDark());

    app.applicationResumed();
    EXPECT_EQ(session.resumes, 1);
}

TEST_F(AppFrameModelsTest, AnOldPageModelOutlivesTheViewItemsThatReadIt) {
    FakeRootSession session;
    SpTheme theme(/*reducedMotion=*/true);
    SoftphoneAppModel app({.session = session,
                           .theme = theme,
                           .makeLogin = [] { return std::make_unique<QObject>(); },
                           .makeShell = [] { return std::make_unique<QObject>(); },
                           .updateExternalDial = [](const ExternalDialFacts&) {},
                           .systemIsDark = [] { return false; }});
    session.current = RootSessionStatus::signedIn;
    app.refresh();
    // A QPointer becomes null when its object is destroyed, so it can be checked afterwards
    // without touching freed memory.
    QPointer<QObject> shell = app.pageModel();
    // As a view's loader does: the old page's item goes at the next turn of the loop.
    bool shellAliveWhenItemWent = false;
    QObject::connect(&app, &SoftphoneAppModel::pageChanged, [&] {
        auto* item = new QObject;
        QObject::connect(item, &QObject::destroyed,
                         [&, shell] { shellAliveWhenItemWent = !shell.isNull(); });
        item->deleteLater();
    });
    session.current = RootSessionStatus::signedOut;
    app.refresh();
    // Deferred deletions are delivered explicitly, because processEvents() outside a running event
    // loop leaves them queued. After this one delivery both the item and the old shell must be
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shellAliveWhenItemWent);
    EXPECT_TRUE(shell.isNull());
}

class FakeBannerSource final : public PhoneLinkBannerSource {
public:
    PhoneLinkBannerState bannerState() const override { return state; }
    void callNow() override { ++calls; }
    void cancel() override { ++cancels; }

    PhoneLinkBannerState state;
    int calls = 0;
    int cancels = 0;
};

TEST_F(AppFrameModelsTest, PhoneLinkBannerTexts) {
    FakeBannerSource source;
    PhoneLinkBannerModel banner(source);
    EXPECT_FALSE(banner.shown());

    // Assigning a whole state resets the fields not named here to their defaults; the steps below
    // then change one field at a time.
    source.state = {.pendingNumber = "+15551234"};
    banner.refresh();
    EXPECT_EQ(banner.text(), "+15551234 — Sign in to call.");
    EXPECT_EQ(banner.dismissLabel(), "Cancel");
    EXPECT_FALSE(banner.showCall());

    source.state.signedIn = true;
    banner.refresh();
    EXPECT_EQ(banner.text(), "+15551234 — Waiting for the phone to connect…");

    source.state.expired = true;
    banner.refresh();
    EXPECT_EQ(banner.text(), "+15551234 — Automatic dialing expired. Select Call when ready.");
    EXPECT_TRUE(banner.showCall());
    // An expired number offers the Call button, but it stays disabled until dialing is possible.
    // The model itself also ignores call() in that state, so the source sees nothing.
    EXPECT_FALSE(banner.callEnabled());
    banner.call();
    EXPECT_EQ(source.calls, 0);
    source.state.canDial = true;
    banner.refresh();
    banner.call();
    EXPECT_EQ(source.calls, 1);

    // This state has a message but no pending number, so the text stands alone and the button says
    // Dismiss. Dismissing still goes through the source's cancel().
    source.state = {.message = "Invalid phone link."};
    banner.refresh();
    EXPECT_EQ(banner.text(), "Invalid phone link.");
    EXPECT_EQ(banner.dismissLabel(), "Dismiss");
    banner.dismiss();
    EXPECT_EQ(source.cancels, 1);
}

}  // namespace
}  // namespace nembra

#include "app_frame_models_test.moc"
