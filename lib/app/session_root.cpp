/*
 * Joins the built services to the window's root model. A change in the session controller
 * refreshes the model, which reads the new state through `ControllerView`; sign-in actions travel
 * back to the controller through the same view. The login model and the signed-in shell are made
 * on demand by callbacks given to the root model. On shutdown the controller's listener goes
 * first, then the services are disposed.
 */
#include "lib/app/session_root.h"

#include "lib/app/signed_in_shell.h"
#include "lib/core/portal/portal_color_scheme.h"
#include "lib/features/auth/presentation/login_actions.h"
#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "lib/features/session/application/session_controller.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"

namespace nembra {

namespace {

// There is no default case, so a compiler can warn when a new status is not handled. Signed out
// leaves the switch and shares the final return, which also covers a value outside the enum.
RootSessionStatus rootStatus(SessionStatus status) {
    switch (status) {
        case SessionStatus::restoring:
            return RootSessionStatus::restoring;
        case SessionStatus::signingIn:
            return RootSessionStatus::signingIn;
        case SessionStatus::signedIn:
            return RootSessionStatus::signedIn;
        case SessionStatus::signedOut:
            break;
    }
    return RootSessionStatus::signedOut;
}

}  // namespace

// The session controller as the root view and the sign-in screen see it.
class SessionRoot::ControllerView final : public RootSessionView, public LoginActions {
public:
    explicit ControllerView(SessionController& controller) : controller_(controller) {}

    RootSessionStatus status() const override { return rootStatus(controller_.status()); }
    AppAppearance appearance() const override { return controller_.appearance(); }
    // Builds a fresh snapshot on each call. Without a session `account` and `realm` stay empty.
    // Account `a1` with user `u7` gives `a1/u7`, so the same user id under another account reads
    // as a different one.
    ExternalDialFacts externalDialFacts() const override {
        const std::optional<UserSession>& session = controller_.session();
        ExternalDialFacts facts;
        facts.signedIn = controller_.status() == SessionStatus::signedIn;
        facts.registered = controller_.isSipRegistered();
        facts.busy = controller_.voiceState().currentCall().has_value();
        if (session) {
            facts.account = session->accountId() + QLatin1Char('/') + session->userId();
            facts.realm = session->realm();
        }
        return facts;
    }
    // Nothing is awaited here: the method returns without waiting for work these calls leave
    // running.
    void resume() override {
        controller_.ensureVoiceConnection();
        controller_.resumeQueueConnection();
        controller_.synchronize();
    }

    QCoro::Task<void> signIn(LoginCredentials credentials, bool rememberMe) override {
        return controller_.signIn(std::move(credentials), rememberMe);
    }
    void cancelSignIn() override { controller_.cancelSignIn(); }
    QCoro::Task<void> clearRememberedLogin() override { return controller_.clearRememberedLogin(); }
    QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString username,
                                                                QString accountName) override {
        return controller_.requestPasswordRecovery(std::move(username), std::move(accountName));
    }

private:
    SessionController& controller_;
};

// The view is built from `bootstrap_`, not from the parameter, which is already null after the
// move; this relies on `bootstrap_` being declared before `view_`.
SessionRoot::SessionRoot(std::unique_ptr<AppBootstrap> bootstrap, SessionRootContext context)
    : bootstrap_(std::move(bootstrap)),
      view_(std::make_unique<ControllerView>(bootstrap_->controller())) {
    SessionController& controller = bootstrap_->controller();
    // Refers to the coordinator itself, not to `context`, which ends with the constructor while
    // the callbacks live on. `makeShell` copies the whole context for the same reason.
    ExternalDialCoordinator& phoneLinks = context.phoneLinks;
    AppLog* log = &context.log;
    app_ = std::make_unique<SoftphoneAppModel>(SoftphoneAppModel::Services{
        .session = *view_,
        .theme = context.theme,
        .makeLogin = [this, &controller, log]() -> std::unique_ptr<QObject> {
            return std::make_unique<LoginModel>(*view_, controller.rememberedLogin(), log);
        },
        .makeShell = [this, context]() { return makeShell(context); },
        .updateExternalDial =
            [&phoneLinks](const ExternalDialFacts& facts) { phoneLinks.updateSession(facts); },
        .systemIsDark = context.systemIsDark,
        .shellSource = QUrl(QStringLiteral("qrc:/Nembra/App/SignedInDesktop.qml"))});
    // Subscribed only now because the listener dereferences `app_`.
    controllerListener_ = controller.subscribe([this] { app_->refresh(); });
    // With the model as the connection's context object, Qt drops the connection when the model is
    // destroyed.
    if (context.systemColorScheme != nullptr) {
        QObject::connect(context.systemColorScheme, &PortalColorScheme::changed, app_.get(),
                         [app = app_.get()] { app->systemAppearanceChanged(); });
    }
}

// Gives null when the shell's services or one of the three pointers are absent; the check must
// come first, as the pointers are dereferenced below. The context is only read, so a later call
// can build another shell from it.
std::unique_ptr<QObject> SessionRoot::makeShell(const SessionRootContext& context) {
    std::optional<ShellServices> services = bootstrap_->shellServices();
    if (!services || context.clock == nullptr || context.timers == nullptr ||
        context.journal == nullptr) {
        return nullptr;
    }
    return std::make_unique<SignedInShell>(
        SignedInShellContext{.session = bootstrap_->controller(),
                             .services = std::move(*services),
                             .phoneLinks = context.phoneLinks,
                             .theme = context.theme,
                             .clock = *context.clock,
                             .timers = *context.timers,
                             .log = context.log,
                             .journal = *context.journal,
                             .openUrl = context.openUrl,
                             .helpUrl = context.helpUrl,
                             .avatarScope = context.avatarScope});
}

// The other members then go in reverse order: the model, the view it reads, and last the services
// under both.
SessionRoot::~SessionRoot() {
    controllerListener_.reset();
}

QObject* SessionRoot::rootModel() {
    return app_.get();
}

QString SessionRoot::page() const {
    return app_->page();
}

// The listener is dropped before the first suspension, so no refresh runs while the services shut
// down. The root must live until the task ends, since it owns the bootstrap being disposed.
QCoro::Task<void> SessionRoot::dispose() {
    controllerListener_.reset();
    co_await bootstrap_->dispose();
}

}  // namespace nembra
