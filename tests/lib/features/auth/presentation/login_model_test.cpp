/*
 * Exercises the login model without a view: its fields, phases, labels, error texts and layout
 * limits. A test fills the form, presses a button, and then inspects what the fake actions
 * recorded. The answer arrives when the test sets a result or failure, calls release and processes
 * events, in that order; until then the model is busy. Phases run from sign-in to recovery and on
 * to sent or not found, with the main and link buttons leading back.
 */
#include "lib/features/auth/presentation/login_model.h"

#include <gtest/gtest.h>

#include "lib/features/account/domain/kazoo_api_exception.h"
#include "support/ui/fake_login_actions.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeLoginActions;

RememberedLoginIdentity remembered() {
    return RememberedLoginIdentity({.username = "ada", .accountName = "Acme"});
}

class LoginModelTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }

    void fill(LoginModel& model, QString user, QString password, QString account) {
        model.setUsername(user);
        model.setPassword(password);
        model.setAccountName(account);
    }
    // Runs the queued events so that an answer let go by release has reached the model before the
    // checks.
    void settle() { QCoreApplication::processEvents(); }

    FakeLoginActions actions;
};

TEST_F(LoginModelTest, StartsFromTheRememberedLogin) {
    LoginModel withLogin(actions, remembered());
    EXPECT_EQ(withLogin.username(), "ada");
    EXPECT_EQ(withLogin.accountName(), "Acme");
    EXPECT_TRUE(withLogin.rememberMe());
    // Names are already known, so typing starts at the password; without a remembered login it
    // starts at the first field.
    EXPECT_EQ(withLogin.initialFocus(), "password");

    LoginModel without(actions, std::nullopt);
    EXPECT_EQ(without.username(), "");
    EXPECT_FALSE(without.rememberMe());
    EXPECT_EQ(without.initialFocus(), "first");
}

TEST_F(LoginModelTest, SignInSendsTrimmedNamesAndThePasswordAsTyped) {
    LoginModel model(actions, std::nullopt);
    fill(model, "  Ada.L ", " secret ", " Acme Corp ");
    // Makes the password visible first, so the later check proves that submitting hides it again.
    model.togglePasswordVisibility();
    model.pressMain();
    ASSERT_EQ(actions.signIns.size(), 1);
    EXPECT_EQ(actions.signIns[0],
              LoginCredentials(
                  {.username = "Ada.L", .password = " secret ", .accountName = "Acme Corp"}));
    // The remember choice travels beside the credentials; it is false here because no login was
    // remembered and the box was not ticked.
    EXPECT_EQ(actions.rememberFlags, QList<bool>({false}));
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.passwordVisible());
    EXPECT_EQ(model.mainLabel(), "Logging In...");

    model.pressMain();
    model.pressLink();
    EXPECT_EQ(actions.signIns.size(), 1)
        << "busy: a second submit and the phase change are ignored";
    EXPECT_EQ(model.phaseValue(), LoginPhase::signIn);
}

TEST_F(LoginModelTest, IncompleteFormsAreRefusedWithOneMessage) {
    LoginModel model(actions, std::nullopt);
    // A password of three spaces counts as missing, even though the spaces around a real password
    // are sent untouched. Only the field at fault is marked, so the user name stays valid.
    fill(model, "ada", "   ", "Acme");
    model.submit();
    EXPECT_TRUE(actions.signIns.isEmpty());
    EXPECT_EQ(model.errorMessage(), "Please complete all fields.");
    EXPECT_TRUE(model.passwordInvalid());
    EXPECT_FALSE(model.firstInvalid());
}

TEST_F(LoginModelTest, SignInFailuresBecomeTheirText) {
    struct Case {
        std::exception_ptr failure;
        QString message;
    };
    // The text of a KazooApiException is shown to the user as it is, while any other exception,
    // such as "socket", is replaced by a general message.
    const Case cases[] = {
        {std::make_exception_ptr(KazooApiException("Invalid username or password.")),
         "Invalid username or password."},
        {std::make_exception_ptr(std::runtime_error("socket")), "Login failed. Please try again."},
    };
    for (const Case& item : cases) {
        LoginModel model(actions, std::nullopt);
        fill(model, "ada", "pw", "Acme");
        model.submit();
        actions.failure = item.failure;
        actions.release();
        settle();
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.errorMessage(), item.message);
        // The entries stay after a failure so that the user can correct one and try again.
        EXPECT_EQ(model.username(), "ada");
        EXPECT_EQ(model.password(), "pw");
    }
}

TEST_F(LoginModelTest, PhasesFollowTheButtons) {
    LoginModel model(actions, std::nullopt);
    model.setPassword("pw");
    model.pressLink();
    EXPECT_EQ(model.phaseValue(), LoginPhase::recovery);
    EXPECT_EQ(model.password(), "") << "every phase change empties the password";
    EXPECT_EQ(model.firstLabel(), "Email address");
    model.pressLink();
    EXPECT_EQ(model.phaseValue(), LoginPhase::signIn);

    // Sets the phase directly, since reaching it through the buttons would need a recovery answer.
    // An empty link label means this phase offers the main button alone.
    model.changePhase(LoginPhase::sent);
    EXPECT_EQ(model.linkLabel(), "");
    EXPECT_EQ(model.mainLabel(), "Back to sign in");
    model.pressMain();
    EXPECT_EQ(model.phaseValue(), LoginPhase::signIn);

    // From here the two buttons part ways: main returns to the recovery form for another try, and
    // link goes to sign-in. The phase is set again in between because the first press already left
    // it.
    model.changePhase(LoginPhase::notFound);
    model.pressMain();
    EXPECT_EQ(model.phaseValue(), LoginPhase::recovery);
    model.changePhase(LoginPhase::notFound);
    model.pressLink();
    EXPECT_EQ(model.phaseValue(), LoginPhase::signIn);
}

TEST_F(LoginModelTest, RecoverySendsLowerCasedNamesAndMovesByTheAnswer) {
    LoginModel model(actions, std::nullopt);
    model.pressLink();
    fill(model, " Ada@Example.COM ", "", " Acme ");
    // Remembered to show that the number grows once the answer replaces the form; the size of the
    // step is not fixed by the test.
    const int form = model.formGeneration();
    model.pressMain();
    ASSERT_EQ(actions.recoveries.size(), 1);
    EXPECT_EQ(actions.recoveries[0], QStringList({"ada@example.com", "acme"}));
    EXPECT_EQ(model.mainLabel(), "Sending email...");

    actions.recoveryResult = PasswordRecoveryResult::notFound;
    actions.release();
    settle();
    EXPECT_EQ(model.phaseValue(), LoginPhase::notFound);
    EXPECT_GT(model.formGeneration(), form);

    // The first press goes back to the recovery form and the next one sends it. Nothing is typed
    // in between, so the address and account name must survive the phase changes, unlike the
    // password.
    model.pressMain();
    actions.recoveryResult = PasswordRecoveryResult::sent;
    model.pressMain();
    actions.release();
    settle();
    EXPECT_EQ(model.phaseValue(), LoginPhase::sent);
    EXPECT_TRUE(model.resultText().contains("ada@example.com"));
}

TEST_F(LoginModelTest, RecoveryChecksTheAddressAndReportsFailures) {
    LoginModel model(actions, std::nullopt);
    model.pressLink();
    // "ada" has no @ or domain, so the request is stopped before it reaches the actions and the
    // first field is marked.
    fill(model, "ada", "", "Acme");
    model.pressMain();
    EXPECT_TRUE(actions.recoveries.isEmpty());
    EXPECT_EQ(model.errorMessage(), "Enter a valid email address and your account name.");
    EXPECT_TRUE(model.firstInvalid());

    // Only the address is corrected; the account name from the refused attempt is still in place.
    model.setUsername("ada@example.com");
    model.pressMain();
    actions.failure = std::make_exception_ptr(std::runtime_error("offline"));
    actions.release();
    settle();
    // A failed request, unlike a not-found answer, leaves the user on the form to send it again.
    EXPECT_EQ(model.phaseValue(), LoginPhase::recovery);
    EXPECT_EQ(model.errorMessage(),
              "Unable to reach password recovery. Check your connection and try again.");
}

TEST_F(LoginModelTest, UntickingRememberMeForgetsAtOnceAndATickWaitsForSignIn) {
    LoginModel model(actions, remembered());
    // Removal starts with the untick itself, and the model stays busy until the fake answers.
    model.changeRememberMe(false);
    EXPECT_EQ(actions.clears, 1);
    EXPECT_TRUE(model.busy());
    actions.release();
    settle();
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.rememberMe());

    // Ticking calls no action, so the count of clears stays at 1.
    model.changeRememberMe(true);
    EXPECT_EQ(actions.clears, 1);
    EXPECT_TRUE(model.rememberMe());

    model.changeRememberMe(false);
    // When the removal fails the login is still stored, so the tick must come back to match it.
    actions.failure = std::make_exception_ptr(std::runtime_error("keyring"));
    actions.release();
    settle();
    EXPECT_TRUE(model.rememberMe());
    EXPECT_EQ(model.errorMessage(), "Saved login details could not be removed. Please try again.");
}

TEST_F(LoginModelTest, AResultAfterTheScreenWentChangesNothing) {
    auto model = std::make_unique<LoginModel>(actions, std::nullopt);
    fill(*model, "ada", "pw", "Acme");
    model->submit();
    // Destroys the model while its sign-in is pending. The late answer must not reach the freed
    // object; getting through release and settle without a crash is the whole check.
    model.reset();
    actions.failure = std::make_exception_ptr(std::runtime_error("late"));
    actions.release();
    settle();
    SUCCEED();
}

TEST(LoginLayoutTest, ShowcaseAbove1024AndCompactBelow800) {
    // Both limits are exclusive: 1024 hides the showcase and 1025 shows it, while 799 is compact
    // and 800 is not.
    EXPECT_FALSE(LoginModel::showcaseVisible(1024));
    EXPECT_TRUE(LoginModel::showcaseVisible(1025));
    EXPECT_TRUE(LoginModel::compactLayout(799));
    EXPECT_FALSE(LoginModel::compactLayout(800));
}

TEST(LoginChecksTest, EmailAndRequired) {
    // Spaces around an address are ignored but one inside it is refused, and "a@b" fails for want
    // of a dot in the domain.
    EXPECT_TRUE(LoginModel::isEmailAddress(" a@b.co "));
    EXPECT_FALSE(LoginModel::isEmailAddress("a@b"));
    EXPECT_FALSE(LoginModel::isEmailAddress("a b@c.de"));
    EXPECT_FALSE(LoginModel::isFilled(" \t"));
}

}  // namespace
}  // namespace nembra
