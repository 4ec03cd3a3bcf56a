#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "lib/features/auth/domain/remembered_login_identity.h"
#include "lib/features/auth/presentation/login_actions.h"
#include "lib/features/auth/presentation/login_phase.h"

namespace nembra {

class AppLog;

// The sign-in screen's state: the three field contents, the phase, the busy flags, the checks
// and the one error text. It lives as long as the screen; a request that ends after the
// screen has gone changes nothing.
class LoginModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName NOTIFY fieldsChanged)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(int formGeneration READ formGeneration NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString firstLabel READ firstLabel NOTIFY changed)
    Q_PROPERTY(QString firstHint READ firstHint NOTIFY changed)
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY changed)
    Q_PROPERTY(QString linkLabel READ linkLabel NOTIFY changed)
    Q_PROPERTY(bool mainRunning READ mainRunning NOTIFY changed)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY changed)
    Q_PROPERTY(bool showFields READ showFields NOTIFY changed)
    Q_PROPERTY(bool showPassword READ showPassword NOTIFY changed)
    Q_PROPERTY(bool showResult READ showResult NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(QString resultIcon READ resultIcon NOTIFY changed)
    Q_PROPERTY(bool resultIsError READ resultIsError NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool rememberMe READ rememberMe NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
    Q_PROPERTY(QString passwordToggleTooltip READ passwordToggleTooltip NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool firstInvalid READ firstInvalid NOTIFY changed)
    Q_PROPERTY(bool passwordInvalid READ passwordInvalid NOTIFY changed)
    Q_PROPERTY(bool accountInvalid READ accountInvalid NOTIFY changed)
    Q_PROPERTY(QString initialFocus READ initialFocus NOTIFY changed)
    // The fixed texts of the form and of the showcase panel.
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)
    // Maps of "value" and "label" (three lines) for the showcase's figures.
    Q_PROPERTY(QVariantList showcaseFigures READ showcaseFigures CONSTANT)

public:
    LoginModel(LoginActions& actions, std::optional<RememberedLoginIdentity> remembered,
               AppLog* log = nullptr, QObject* parent = nullptr);

    const QString& username() const { return username_; }
    const QString& password() const { return password_; }
    const QString& accountName() const { return accountName_; }
    void setUsername(const QString& text);
    void setPassword(const QString& text);
    void setAccountName(const QString& text);

    LoginPhase phaseValue() const { return phase_; }
    QString phaseName() const { return loginPhaseName(phase_); }
    int formGeneration() const { return formGeneration_; }
    QString title() const { return texts().title; }
    QString subtitle() const { return texts().subtitle; }
    QString firstLabel() const { return texts().firstLabel; }
    QString firstHint() const { return texts().firstHint; }
    QString mainLabel() const;
    QString linkLabel() const { return texts().linkLabel; }
    bool mainRunning() const;
    bool mainEnabled() const;
    bool showFields() const;
    bool showPassword() const { return phase_ == LoginPhase::signIn; }
    bool showResult() const { return !showFields(); }
    QString resultText() const;
    QString resultIcon() const;
    bool resultIsError() const { return phase_ == LoginPhase::notFound; }
    bool busy() const { return isLoading_ || isUpdatingRememberMe_ || isRecovering_; }
    bool isLoading() const { return isLoading_; }
    bool rememberMe() const { return rememberMe_; }
    bool passwordVisible() const { return passwordVisible_; }
    QString passwordToggleTooltip() const;
    const QString& errorMessage() const { return errorMessage_; }
    bool firstInvalid() const { return firstInvalid_; }
    bool passwordInvalid() const { return passwordInvalid_; }
    bool accountInvalid() const { return accountInvalid_; }
    // The field that takes the focus when the form appears: "first", "password" or "".
    QString initialFocus() const;
    static QVariantMap fixedTexts();
    static QVariantList showcaseFigures();

    // The main button: the phase's request, or the phase it leads to.
    Q_INVOKABLE void pressMain();
    // The link button under the main button.
    Q_INVOKABLE void pressLink();
    // Enter in the account field submits the phase's request.
    Q_INVOKABLE void submitFromAccount();
    Q_INVOKABLE void changeRememberMe(bool value);
    // "Cancel" on the busy cover: gives the running sign-in up and frees the form at once.
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void togglePasswordVisibility();

    // Wide windows show the showcase panel; low ones a tighter layout.
    Q_INVOKABLE static bool showcaseVisible(double width) { return width > 1024; }
    Q_INVOKABLE static bool compactLayout(double height) { return height < 800; }

    // The checks of the form fields.
    static bool isFilled(const QString& text);
    static bool isEmailAddress(const QString& text);

    // The requests, for tests and the view alike.
    void submit();
    void requestPasswordRecovery();
    void changePhase(LoginPhase phase);

signals:
    void changed();
    void fieldsChanged();
    // The keyboard focus leaves the fields.
    void focusCleared();

private:
    const LoginPhaseTexts& texts() const { return loginPhaseTexts(phase_); }
    void setError(const QString& message);
    void newForm();
    [[nodiscard]] QCoro::Task<void> runSignIn(LoginCredentials credentials, bool rememberMe);
    [[nodiscard]] QCoro::Task<void> runRecovery(QString username, QString accountName);
    [[nodiscard]] QCoro::Task<void> runForgetLogin();

    LoginActions& actions_;
    AppLog* log_;
    QString username_;
    QString password_;
    QString accountName_;
    bool startedWithRememberedLogin_;
    bool isLoading_ = false;
    bool isUpdatingRememberMe_ = false;
    bool isRecovering_ = false;
    bool rememberMe_;
    bool passwordVisible_ = false;
    LoginPhase phase_ = LoginPhase::signIn;
    QString recoveryEmail_;
    QString errorMessage_;
    int formGeneration_ = 0;
    // Moves with each sign-in and each cancellation: only the latest sign-in's end counts.
    int signInAttempt_ = 0;
    bool firstInvalid_ = false;
    bool passwordInvalid_ = false;
    bool accountInvalid_ = false;
};

}  // namespace nembra
