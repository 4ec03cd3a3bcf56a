/*
 * These tests load the real start-up page and check which face it shows for a given
 * BootstrapModel: failure, the root view, or the root view with a repair notice on top. The
 * start-up coroutines never suspend, so an attempt is over by the time the model's constructor or
 * a retry returns, and no event loop turns are needed. Each test also collects QML warnings and
 * expects none, which catches broken bindings that leave the page looking right.
 */
#include <gtest/gtest.h>

#include "lib/core/ui/sp_theme.h"
#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_login_actions.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeTime;
using testing::QmlView;

// A composition root whose root view is an empty page.
class EmptyRoot final : public BootstrapRoot {
public:
    // No root model is needed, since the test that uses this type never lets an attempt succeed.
    QObject* rootModel() override { return nullptr; }
    QCoro::Task<void> dispose() override { co_return; }
};

TEST(BootstrapAppViewTest, FailureFaceRetriesToTheLoadingFace) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    FakeTime time;
    // This stays true for the whole test, so the retry fails as well and the page ends on the
    // failure face again.
    bool fail = true;
    BootstrapModel model(
        [&]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
            if (fail) {
                throw std::runtime_error("Secure storage is locked.");
            }
            co_return std::make_unique<EmptyRoot>();
        },
        time);
    QmlView view("qrc:/Nembra/Softphone/BootstrapApp.qml",
                 {{"model", QVariant::fromValue(&model)}});
    EXPECT_TRUE(view.find("bootstrap-failure")->isVisible());
    EXPECT_EQ(view.find("bootstrap-error-message")->property("text").toString(),
              "Secure storage is locked.");
    EXPECT_FALSE(view.find("bootstrap-loading")->isVisible());
    // The window's title bar has to be there even when start-up failed.
    EXPECT_NE(view.find("desktop-title-bar"), nullptr);
    view.click("bootstrap-retry");
    EXPECT_EQ(model.face(), "failure") << "the second attempt failed at once as well";
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

class SignedOutSession final : public RootSessionView {
public:
    RootSessionStatus status() const override { return RootSessionStatus::signedOut; }
    AppAppearance appearance() const override { return AppAppearance::light; }
    ExternalDialFacts externalDialFacts() const override { return {}; }
    void resume() override {}
};

// A composition root whose root view shows the sign-in screen.
class SignInRoot final : public BootstrapRoot {
public:
    // By default no repairs are reported, which stands for an ordinary start.
    explicit SignInRoot(SpTheme& theme, StartupRepairs repairs = {})
        : repairs_(repairs), app_({.session = session_, .theme = theme, .makeLogin = [this] {
                                       return std::make_unique<LoginModel>(actions_, std::nullopt);
                                   }}) {}
    QObject* rootModel() override { return &app_; }
    QCoro::Task<void> dispose() override { co_return; }
    StartupRepairs repairs() const override { return repairs_; }

private:
    StartupRepairs repairs_;
    // The app model refers to the session, and its login factory uses the actions. Both are
    // declared before it, so they are built first and destroyed last.
    SignedOutSession session_;
    testing::FakeLoginActions actions_;
    SoftphoneAppModel app_;
};

TEST(BootstrapAppViewTest, TheRootFaceShowsTheRootView) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    FakeTime time;
    // The view starts with an empty item because its theme is needed to build the root, and the
    // root must exist before the real page is loaded.
    QmlView view(testing::inlineQml("import QtQuick\nItem {}"));
    SpTheme& theme = view.theme();
    BootstrapModel model(
        [&]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
            co_return std::make_unique<SignInRoot>(theme);
        },
        time);
    ASSERT_EQ(model.face(), "root");
    // Initial properties are applied when the root item is created, so they have to be set before
    // the source.
    view.view().setInitialProperties({{"model", QVariant::fromValue(&model)}});
    view.view().setSource(QUrl("qrc:/Nembra/Softphone/BootstrapApp.qml"));
    ASSERT_NE(view.root(), nullptr);
    EXPECT_NE(view.find("login-desktop"), nullptr);
    EXPECT_TRUE(view.find("login-desktop")->isVisible());
    EXPECT_FALSE(theme.isDark()) << "the user's appearance applies once signed out";
    EXPECT_FALSE(view.find("bootstrap-repair-notice")->isVisible()) << "nothing was reset";
    // The model was declared after the view and is destroyed first. Unloading the page now keeps
    // its bindings from reading a model that is gone, which would add warnings.
    view.view().setSource(QUrl());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A start that had to reset the vault or the database says so over the sign-in screen until
// the user dismisses it.
TEST(BootstrapAppViewTest, WhatStartUpResetIsSaidOverTheSignInScreen) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    FakeTime time;
    QmlView view(testing::inlineQml("import QtQuick\nItem {}"));
    SpTheme& theme = view.theme();
    // One view serves all three cases, each with its own model. The texts are compared by their
    // opening; only the vault-only case is spelled out further, since its first words are the same
    // as those used when both were reset.
    for (const auto& [repairs, opening] : std::vector<std::pair<StartupRepairs, QString>>{
             {{.vaultReset = true, .databaseReset = true},
              "Your keyring's secure credential vault could not be read"},
             {{.vaultReset = true},
              "Your keyring's secure credential vault could not be read, "
              "so it was reset; your local data was kept."},
             {{.databaseReset = true}, "Your local data could not be opened"}}) {
        BootstrapModel model(
            [&]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
                co_return std::make_unique<SignInRoot>(theme, repairs);
            },
            time);
        view.view().setInitialProperties({{"model", QVariant::fromValue(&model)}});
        view.view().setSource(QUrl("qrc:/Nembra/Softphone/BootstrapApp.qml"));
        ASSERT_NE(view.root(), nullptr);
        EXPECT_TRUE(view.find("login-desktop")->isVisible());
        QQuickItem* notice = view.find("bootstrap-repair-notice");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(model.repairNotice().startsWith(opening)) << model.repairNotice().toStdString();
        EXPECT_TRUE(model.repairNotice().endsWith("Sign in again."));
        // Dismissing hides only the notice; the sign-in screen below it stays usable.
        view.click("bootstrap-repair-dismiss");
        EXPECT_FALSE(notice->isVisible());
        EXPECT_TRUE(view.find("login-desktop")->isVisible());
        // The page must be unloaded before this round's model goes out of scope, as the view lives
        // on into the next round.
        view.view().setSource(QUrl());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

}  // namespace
}  // namespace nembra
