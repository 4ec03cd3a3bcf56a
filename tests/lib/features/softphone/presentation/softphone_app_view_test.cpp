/*
 * Loads the QML application page over a real app model and checks that the page shown follows the
 * session status: waiting, sign-in or desktop. A test sets the status in its session object and
 * calls refresh() on the app model, which then changes its page model and with it the QML page.
 * QML warnings are collected throughout and must be empty at the end, which is how a binding that
 * outlives its page model would show up. The second test covers the fade between pages and its
 * absence under reduced motion.
 */
#include <gtest/gtest.h>

#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/fake_login_actions.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::QmlView;

// The status is a plain field and changing it notifies no one, so each change has to be followed
// by refresh() on the app model.
class SwitchingSession final : public RootSessionView {
public:
    RootSessionStatus status() const override { return current; }
    AppAppearance appearance() const override { return AppAppearance::dark; }
    ExternalDialFacts externalDialFacts() const override { return {}; }
    void resume() override {}

    RootSessionStatus current = RootSessionStatus::restoring;
};

TEST(SoftphoneAppViewTest, PagesFollowTheSessionWithoutLeftoverBindings) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    // The app model needs a theme and the theme belongs to the view, so the view starts with an
    // empty item and gets the real page once the model exists.
    QmlView view(testing::inlineQml("import QtQuick\nItem {}"));
    SwitchingSession session;
    testing::FakeLoginActions actions;
    testing::FakeDesktopSession desktop;
    testing::FakeDesktopCalls calls;
    testing::FakeTime time;
    SoftphoneAppModel app(
        {.session = session,
         .theme = view.theme(),
         .makeLogin = [&] { return std::make_unique<LoginModel>(actions, std::nullopt); },
         .makeShell =
             [&] {
                 return std::make_unique<DesktopShellModel>(
                     DesktopShellModel::Services{.session = desktop,
                                                 .calls = calls,
                                                 .theme = view.theme(),
                                                 .clock = time,
                                                 .timers = time});
             }});
    // Initial properties are applied when the root object is created, so they have to be set
    // before the source.
    view.view().setInitialProperties({{"model", QVariant::fromValue(&app)}});
    view.view().setSource(QUrl("qrc:/Nembra/Softphone/SoftphoneApp.qml"));
    ASSERT_NE(view.root(), nullptr);
    EXPECT_NE(view.find("restoring-session"), nullptr);

    session.current = RootSessionStatus::signedOut;
    app.refresh();
    QObject* login = app.pageModel();
    ASSERT_NE(view.find("login-desktop"), nullptr);
    // Signing in belongs to the same page as signed out. The same model object must remain, or the
    // page would be rebuilt under the user in the middle of the attempt.
    session.current = RootSessionStatus::signingIn;
    app.refresh();
    EXPECT_EQ(app.pageModel(), login);

    session.current = RootSessionStatus::signedIn;
    app.refresh();
    // Gives the page change time to finish before the old page is expected to be gone.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_NE(view.find("softphone-desktop"), nullptr);
    EXPECT_EQ(view.find("login-desktop"), nullptr);

    session.current = RootSessionStatus::signedOut;
    app.refresh();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_NE(view.find("login-desktop"), nullptr);
    // Unloads the page while the app model still exists, since locals are destroyed in reverse
    // order and the app model would go before the view. Warnings from the unloading are then part
    // of the check below.
    view.view().setSource(QUrl());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST(SoftphoneAppViewTest, TheOldPageFadesOutAsAPictureWhileTheNewOneFadesIn) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    QmlView view(testing::inlineQml("import QtQuick\nItem {}"));
    // The fade runs only with reduced motion off, so the test sets this itself and does not rely
    // on a default.
    view.theme().setReducedMotion(false);
    SwitchingSession session;
    testing::FakeLoginActions actions;
    // No makeShell is given, since this test does not reach the signed-in status.
    SoftphoneAppModel app({.session = session, .theme = view.theme(), .makeLogin = [&] {
                               return std::make_unique<LoginModel>(actions, std::nullopt);
                           }});
    view.view().setInitialProperties({{"model", QVariant::fromValue(&app)}});
    view.view().setSource(QUrl("qrc:/Nembra/Softphone/SoftphoneApp.qml"));
    ASSERT_NE(view.root(), nullptr);
    EXPECT_EQ(view.find("leaving-page"), nullptr) << "the first page comes without a fade";

    session.current = RootSessionStatus::signedOut;
    app.refresh();
    // The sign-in screen is there at once, under the picture of the waiting page.
    QQuickItem* login = view.find("login-desktop");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(view.find("restoring-session"), nullptr);
    // The waiting page itself is already gone at this point; what fades out is a captured picture
    // of it.
    QQuickItem* leaving = view.find("leaving-page");
    ASSERT_NE(leaving, nullptr);
    EXPECT_TRUE(leaving->property("captured").toBool());
    EXPECT_TRUE(leaving->isVisible());
    // The window-sized picture is let go with the item once the fade is over.
    QTRY_VERIFY_WITH_TIMEOUT(view.find("leaving-page") == nullptr, 3000);
    EXPECT_EQ(login->opacity(), 1.0) << "the page has faded in";

    // Checked straight after refresh(), with no event loop pass between, so a fade that was merely
    // short would still be caught.
    view.theme().setReducedMotion(true);
    session.current = RootSessionStatus::restoring;
    app.refresh();
    EXPECT_EQ(view.find("leaving-page"), nullptr) << "reduced motion switches at once";
    view.view().setSource(QUrl());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

}  // namespace
}  // namespace nembra
