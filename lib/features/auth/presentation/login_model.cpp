/*
 * Runs the sign-in form through its phases and starts its three requests: sign-in, password
 * recovery and forgetting a saved login. Each begins in a plain method that checks busy(), raises
 * its own flag and emits changed(), then hands over to a coroutine that lowers the flag, except
 * after a successful sign-in. Since busy() joins the three flags, one running request holds back
 * the others and any phase change. Edits to the three fields are announced by fieldsChanged and
 * the remaining view state by changed, so code that writes state must see that the matching signal
 * follows.
 */
#include "lib/features/auth/presentation/login_model.h"

#include <QPointer>
#include <QRegularExpression>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {
namespace {

const QString kIncompleteSignIn = QStringLiteral("Please complete all fields.");
const QString kSignInFailed = QStringLiteral("Login failed. Please try again.");
const QString kInvalidRecovery =
    QStringLiteral("Enter a valid email address and your account name.");
const QString kRecoveryUnreachable =
    QStringLiteral("Unable to reach password recovery. Check your connection and try again.");
const QString kForgetFailed =
    QStringLiteral("Saved login details could not be removed. Please try again.");

// A null log is allowed and drops the entry, so callers need no check of their own.
void logWarning(AppLog* log, const char* operation, const std::exception& error) {
    if (log != nullptr) {
        log->write(LogSeverity::warning, LogSource::auth, QStringLiteral("Operation failed"),
                   {.error = error, .operation = QString::fromLatin1(operation)});
    }
}

void logError(AppLog* log, const char* operation, const std::exception& error) {
    if (log != nullptr) {
        log->error(LogSource::auth, QString::fromLatin1(operation), error);
    }
}

}  // namespace

// A remembered identity fills in the user and account names and ticks rememberMe_; the password
// starts empty either way.
LoginModel::LoginModel(LoginActions& actions, std::optional<RememberedLoginIdentity> remembered,
                       AppLog* log, QObject* parent)
    : QObject(parent),
      actions_(actions),
      log_(log),
      username_(remembered ? remembered->username() : QString()),
      accountName_(remembered ? remembered->accountName() : QString()),
      startedWithRememberedLogin_(remembered.has_value()),
      rememberMe_(remembered.has_value()) {}

// Equal text emits nothing, which ends the round trip when a bound field writes back the value it
// was just given.
void LoginModel::setUsername(const QString& text) {
    if (text != username_) {
        username_ = text;
        Q_EMIT fieldsChanged();
    }
}

void LoginModel::setPassword(const QString& text) {
    if (text != password_) {
        password_ = text;
        Q_EMIT fieldsChanged();
    }
}

void LoginModel::setAccountName(const QString& text) {
    if (text != accountName_) {
        accountName_ = text;
        Q_EMIT fieldsChanged();
    }
}

QString LoginModel::mainLabel() const {
    return mainRunning() ? texts().mainBusyLabel : texts().mainLabel;
}

// Forgetting a saved login makes busy() true but not this, so the button then keeps its normal
// label while mainEnabled() is false.
bool LoginModel::mainRunning() const {
    return (phase_ == LoginPhase::signIn && isLoading_) ||
           (phase_ == LoginPhase::recovery && isRecovering_);
}

bool LoginModel::mainEnabled() const {
    return !showFields() || !busy();
}

bool LoginModel::showFields() const {
    return phase_ == LoginPhase::signIn || phase_ == LoginPhase::recovery;
}

// Names recoveryEmail_, the trimmed, lower-case address of the request, and not username_, which
// still holds the text as typed.
QString LoginModel::resultText() const {
    if (phase_ == LoginPhase::sent) {
        return QStringLiteral("We sent a password reset email to ") + recoveryEmail_ +
               QStringLiteral(". Follow the link in that email to choose a new password.");
    }
    if (phase_ == LoginPhase::notFound) {
        return QStringLiteral(
            "The email address and account name did not match an account. Check the details "
            "or contact your account administrator.");
    }
    return {};
}

QString LoginModel::resultIcon() const {
    return phase_ == LoginPhase::sent ? QStringLiteral("mark_email_read")
                                      : QStringLiteral("person_search");
}

QString LoginModel::passwordToggleTooltip() const {
    return passwordVisible_ ? QStringLiteral("Hide password") : QStringLiteral("Show password");
}

// startedWithRememberedLogin_ is fixed at construction, so unticking "Remember me" later does not
// move the starting field.
QString LoginModel::initialFocus() const {
    if (phase_ == LoginPhase::recovery) {
        return QStringLiteral("first");
    }
    if (phase_ == LoginPhase::signIn) {
        return startedWithRememberedLogin_ ? QStringLiteral("password") : QStringLiteral("first");
    }
    return {};
}

QVariantMap LoginModel::fixedTexts() {
    return {
        {"passwordLabel", "Password"},
        {"passwordHint", "Enter your password"},
        {"accountLabel", "Account Name"},
        {"accountHint", "Enter your account name"},
        {"rememberMe", "Remember me"},
        {"cancelSignIn", "Cancel"},
        {"showcaseHeadline", "Your Business Phone,\nReady for Action"},
        {"showcaseText",
         "Make and receive calls, manage voicemail, transfer calls,\nand collaborate with your "
         "team — all from your desktop."},
    };
}

QVariantList LoginModel::showcaseFigures() {
    auto figure = [](const char* value, const char* label) {
        return QVariantMap{{"value", QString::fromUtf8(value)},
                           {"label", QString::fromUtf8(label)}};
    };
    return {figure("1", "simple way to call\nfrom anywhere you\nwork"),
            figure("0", "desk-phone\ndependency (just\nsign in and go)"),
            figure("100%", "focused on delivering\nfive-star customer\nexperiences")};
}

bool LoginModel::isFilled(const QString& text) {
    return !text.trimmed().isEmpty();
}

bool LoginModel::isEmailAddress(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(text.trimmed()).hasMatch();
}

void LoginModel::pressMain() {
    switch (phase_) {
        case LoginPhase::signIn:
            submit();
            break;
        case LoginPhase::recovery:
            requestPasswordRecovery();
            break;
        default:
            changePhase(mainButtonTarget(phase_));
    }
}

// linkButtonTarget() names a target even for the sent phase, which has no link text; the label
// test makes a press there do nothing.
void LoginModel::pressLink() {
    if (!linkLabel().isEmpty()) {
        changePhase(linkButtonTarget(phase_));
    }
}

void LoginModel::submitFromAccount() {
    if (phase_ == LoginPhase::signIn) {
        submit();
    } else if (phase_ == LoginPhase::recovery) {
        requestPasswordRecovery();
    }
}

void LoginModel::setError(const QString& message) {
    errorMessage_ = message;
    Q_EMIT changed();
}

// Clears the marks and moves formGeneration_, by which the view can tell a new form from a change
// within the same one. It emits nothing: the caller emits changed() once the rest of its state is
// in place.
void LoginModel::newForm() {
    ++formGeneration_;
    firstInvalid_ = passwordInvalid_ = accountInvalid_ = false;
}

void LoginModel::submit() {
    // The guard stands here and not only on the button, because Enter in the account field also
    // leads here and must not start a second sign-in.
    if (busy() || phase_ != LoginPhase::signIn) {
        return;
    }
    Q_EMIT focusCleared();
    // All three are checked before the return, so every empty field is marked at once; spaces
    // alone count as empty. With all filled, this also wipes the marks of an earlier try.
    firstInvalid_ = !isFilled(username_);
    passwordInvalid_ = !isFilled(password_);
    accountInvalid_ = !isFilled(accountName_);
    if (firstInvalid_ || passwordInvalid_ || accountInvalid_) {
        setError(kIncompleteSignIn);
        return;
    }
    isLoading_ = true;
    passwordVisible_ = false;
    errorMessage_.clear();
    Q_EMIT changed();
    // The names are trimmed but the password goes out as typed: " bob " becomes "bob", while a
    // space in the password is kept.
    QCoro::connect(runSignIn(LoginCredentials({.username = username_.trimmed(),
                                               .password = password_,
                                               .accountName = accountName_.trimmed()}),
                             rememberMe_),
                   this, [] {});
}

void LoginModel::cancelSignIn() {
    if (!isLoading_) {
        return;
    }
    // The number moves and the flag drops before actions_ is called. Should the sign-in fail
    // inside that call, runSignIn() already finds itself outdated and shows no error.
    ++signInAttempt_;
    isLoading_ = false;
    Q_EMIT changed();
    actions_.cancelSignIn();
}

// The attempt number ties an ending to its own start. Sign-in takes 1, a cancel moves the number
// to 2 and a new sign-in takes 3; when the first one then fails, 1 differs from 3 and the new
// one's busy state is left alone.
QCoro::Task<void> LoginModel::runSignIn(LoginCredentials credentials, bool rememberMe) {
    // Both are for use after the await, when the model may be gone: self is null by then, and log
    // can be reached without reading a member.
    QPointer<LoginModel> self(this);
    AppLog* log = log_;
    const int attempt = ++signInAttempt_;
    QString failure;
    try {
        co_await actions_.signIn(std::move(credentials), rememberMe);
        // On success the root view replaces the screen; the busy state stays until then.
        co_return;
    } catch (const KazooApiException& error) {
        logError(log, "login_desktop._submit", error);
        failure = error.message();
    } catch (const std::exception& error) {
        if (self && self->signInAttempt_ != attempt) {
            co_return;  // cancelled: the form is free already
        }
        logWarning(log, "login_desktop._submit", error);
        failure = kSignInFailed;
    }
    if (self && self->signInAttempt_ == attempt) {
        isLoading_ = false;
        setError(failure);
    }
}

void LoginModel::requestPasswordRecovery() {
    if (busy() || phase_ != LoginPhase::recovery) {
        return;
    }
    Q_EMIT focusCleared();
    const QString address = username_.trimmed().toLower();
    firstInvalid_ = !isEmailAddress(address);
    accountInvalid_ = !isFilled(accountName_);
    if (firstInvalid_ || accountInvalid_) {
        setError(kInvalidRecovery);
        return;
    }
    isRecovering_ = true;
    errorMessage_.clear();
    Q_EMIT changed();
    QCoro::connect(runRecovery(address, accountName_.trimmed().toLower()), this, [] {});
}

QCoro::Task<void> LoginModel::runRecovery(QString username, QString accountName) {
    QPointer<LoginModel> self(this);
    AppLog* log = log_;
    std::optional<PasswordRecoveryResult> result;
    QString failure;
    try {
        result = co_await actions_.requestPasswordRecovery(username, accountName);
    } catch (const KazooApiException& error) {
        logError(log, "login_desktop.passwordRecovery", error);
        failure = error.message();
    } catch (const std::exception& error) {
        logError(log, "login_desktop.passwordRecovery", error);
        failure = kRecoveryUnreachable;
    }
    // Members are touched from here on, so a destroyed model must stop first. No attempt number is
    // needed, since recovery has no cancel and isRecovering_ keeps a second one from starting.
    if (!self) {
        co_return;
    }
    isRecovering_ = false;
    // A mismatch is an answer too and leads to notFound. Only an exception leaves result empty,
    // and then the recovery form stays with the error text.
    if (result) {
        recoveryEmail_ = username;
        phase_ = *result == PasswordRecoveryResult::sent ? LoginPhase::sent : LoginPhase::notFound;
        newForm();
        Q_EMIT changed();
    } else {
        setError(failure);
    }
}

// Refused while busy, so a request ends in the phase it started in. The user and account names
// carry over to the new phase; the password does not.
void LoginModel::changePhase(LoginPhase phase) {
    if (busy()) {
        return;
    }
    Q_EMIT focusCleared();
    phase_ = phase;
    newForm();
    errorMessage_.clear();
    passwordVisible_ = false;
    // Goes through the setter because the password is announced by fieldsChanged, which the
    // changed signal below does not replace.
    setPassword(QString());
    Q_EMIT changed();
}

// Ticking only sets the flag that the next submit() passes on. Unticking asks for the saved
// login's removal at once and keeps the form busy until that ends.
void LoginModel::changeRememberMe(bool value) {
    if (busy()) {
        return;
    }
    rememberMe_ = value;
    errorMessage_.clear();
    if (value) {
        Q_EMIT changed();
        return;
    }
    isUpdatingRememberMe_ = true;
    Q_EMIT changed();
    QCoro::connect(runForgetLogin(), this, [] {});
}

QCoro::Task<void> LoginModel::runForgetLogin() {
    QPointer<LoginModel> self(this);
    AppLog* log = log_;
    bool failed = false;
    try {
        co_await actions_.clearRememberedLogin();
    } catch (const std::exception& error) {
        logWarning(log, "login_desktop._changeRememberMe", error);
        failed = true;
    }
    if (!self) {
        co_return;
    }
    isUpdatingRememberMe_ = false;
    // The box is ticked again on failure, so it does not suggest a removal that did not succeed.
    if (failed) {
        rememberMe_ = true;
        errorMessage_ = kForgetFailed;
    }
    Q_EMIT changed();
}

void LoginModel::togglePasswordVisibility() {
    // submit() hides the password before it starts, and this guard keeps it hidden while the
    // sign-in runs.
    if (busy()) {
        return;
    }
    passwordVisible_ = !passwordVisible_;
    Q_EMIT changed();
}

}  // namespace nembra
