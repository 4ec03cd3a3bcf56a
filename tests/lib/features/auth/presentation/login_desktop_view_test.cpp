/*
 * Drives the desktop login screen as a user would, by typing, clicking and pressing through the
 * accessibility interface, and checks both the visible items and the model behind them. Each test
 * binds a LoginModel to the QML view, with a fake standing in for the sign-in and recovery
 * actions. A started request stays pending until the fake is released, which lets a test look at
 * the busy state. Queued events must be processed before focus and visibility are read.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickWindow>

#include "lib/features/auth/presentation/login_model.h"
#include "support/ui/fake_login_actions.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeLoginActions;
using testing::QmlView;

constexpr auto kLoginUrl = "qrc:/Nembra/Auth/LoginDesktop.qml";

class LoginDesktopViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
    // Turns any collected QML warning into a failure. Views are locals of the test body, so they
    // are already destroyed when the list is read.
    void TearDown() override {
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }

    QQuickItem* focused(QmlView& view) { return view.view().activeFocusItem(); }
    // Handling one event can queue another, such as a focus change after loading, so several
    // passes are made. It doesn't wait for timers that are not yet due.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    testing::QmlWarnings warnings_;
    // Models receive this fake from the test body and are destroyed before it, so it outlives
    // their use of it.
    FakeLoginActions actions;
};

TEST_F(LoginDesktopViewTest, InitialFocusFollowsTheRememberedLogin) {
    LoginModel fresh(actions, std::nullopt);
    QmlView first(kLoginUrl, {{"model", QVariant::fromValue(&fresh)}});
    settle();
    EXPECT_EQ(focused(first), first.find("login-username-input"));

    LoginModel remembered(actions,
                          RememberedLoginIdentity({.username = "ada", .accountName = "Acme"}));
    // With both names already filled in, the password is the one field left to type, so focus
    // starts there instead of on the user name.
    QmlView second(kLoginUrl, {{"model", QVariant::fromValue(&remembered)}});
    settle();
    EXPECT_EQ(focused(second), second.find("login-password-input"));
    EXPECT_EQ(second.find("login-username-input")->property("text").toString(), "ada");
}

TEST_F(LoginDesktopViewTest, EnterMovesThroughTheFieldsAndSubmitsFromTheAccount) {
    LoginModel model(actions, std::nullopt);
    QmlView view(kLoginUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    view.typeText("ada");
    view.key(Qt::Key_Return);
    EXPECT_EQ(focused(view), view.find("login-password-input"));
    view.typeText("pw");
    view.key(Qt::Key_Return);
    EXPECT_EQ(focused(view), view.find("login-account-input"));
    view.typeText("acme");
    view.key(Qt::Key_Return);
    // Stops the test here if nothing was sent, since the next lines index into the list.
    ASSERT_EQ(actions.signIns.size(), 1);
    EXPECT_EQ(actions.signIns[0].username(), "ada");
    EXPECT_EQ(actions.signIns[0].accountName(), "acme");
    // The fake has not been released, so the sign-in is still running and the form must be covered
    // and disabled.
    settle();
    EXPECT_TRUE(view.find("login-busy-cover")->isVisible());
    EXPECT_FALSE(view.find("login-username-input")->isEnabled());
    EXPECT_EQ(view.find("login-main-button")->property("text").toString(), "Logging In...");
}

TEST_F(LoginDesktopViewTest, ShowcaseOnlyAbove1024) {
    LoginModel model(actions, std::nullopt);
    // The two widths sit on either side of the limit: 1024 still hides the showcase and 1025 shows
    // it. Half of 1025 is 512.5, so the tolerance of 1 allows rounding to a whole pixel.
    QmlView narrow(kLoginUrl, {{"model", QVariant::fromValue(&model)}}, {1024, 800});
    EXPECT_FALSE(narrow.find("login-showcase")->isVisible());
    QmlView wide(kLoginUrl, {{"model", QVariant::fromValue(&model)}}, {1025, 800});
    EXPECT_TRUE(wide.find("login-showcase")->isVisible());
    EXPECT_NEAR(wide.find("login-showcase")->width(), 1025 / 2.0, 1);
}

TEST_F(LoginDesktopViewTest, ForgotPasswordShowsTheRecoveryForm) {
    LoginModel model(actions, std::nullopt);
    QmlView view(kLoginUrl, {{"model", QVariant::fromValue(&model)}});
    view.click("login-link-button");
    settle();
    EXPECT_EQ(model.phaseValue(), LoginPhase::recovery);
    EXPECT_FALSE(view.find("login-password")->isVisible());
    EXPECT_FALSE(view.find("login-remember-me")->isVisible());
    EXPECT_EQ(view.find("login-main-button")->property("text").toString(), "Reset password");
    EXPECT_EQ(focused(view), view.find("login-username-input"));
    // The recovery form is still empty, so pressing the button must show an error.
    view.click("login-main-button");
    settle();
    EXPECT_TRUE(view.find("login-error")->isVisible());
}

TEST_F(LoginDesktopViewTest, AScreenReadersPressTogglesRememberMe) {
    LoginModel model(actions, std::nullopt);
    QmlView view(kLoginUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    // The press goes through the accessible action and not a mouse click, because a control can
    // respond to one and ignore the other.
    QAccessibleInterface* remember =
        QAccessible::queryAccessibleInterface(view.find("login-remember-me"));
    ASSERT_NE(remember, nullptr);
    ASSERT_NE(remember->actionInterface(), nullptr);
    // Compared with the starting value, so the test does not depend on whether the box begins
    // ticked. The second press proves that the action toggles and doesn't just set.
    const bool before = model.rememberMe();
    remember->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model.rememberMe(), !before);
    EXPECT_EQ(view.find("login-remember-me")->property("checked").toBool(), !before);
    remember->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model.rememberMe(), before);
}

TEST_F(LoginDesktopViewTest, CancelOnTheBusyCoverFreesTheFormAndDropsTheLateAnswer) {
    LoginModel model(actions, std::nullopt);
    QmlView view(kLoginUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    model.setUsername("ada");
    model.setPassword("pw");
    model.setAccountName("Acme");
    // Submitting through the model skips the typing, which another test covers; the view only has
    // to follow the model's state.
    model.submit();
    settle();
    ASSERT_TRUE(view.find("login-busy-cover")->isVisible());
    QQuickItem* cancel = view.find("login-cancel-button");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), "Cancel");
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(actions.cancels, 1);
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(view.find("login-busy-cover")->isVisible());

    // The abandoned sign-in ends later; the form stays as the user left it.
    actions.failure = std::make_exception_ptr(std::runtime_error("cancelled"));
    // Delivers the failure to a request that was already cancelled. If the model still listened,
    // the error text would appear on a form the user has taken back.
    actions.release();
    settle();
    EXPECT_EQ(model.errorMessage(), "");
    EXPECT_EQ(model.mainLabel(), "Log In");
    // The fields survived the cancel, so this submit passes the completeness check and becomes the
    // second recorded sign-in.
    model.submit();
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(actions.signIns.size(), 2);
}

}  // namespace
}  // namespace nembra
