#include <qcorosignal.h>

#include <QQmlEngine>
#include <QQuickItem>

#include "gallery_page.h"
#include "lib/core/ui/ui_engine.h"
#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "lib/features/softphone/presentation/phone_link_banner_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/fake_login_actions.h"

namespace nembra::gallery {
namespace {

using Keep = std::vector<std::shared_ptr<QObject>>;

// A sign-in screen brought into a state by `arrange`.
GalleryState loginState(QString name, std::function<void(LoginModel&)> arrange,
                        bool remembered = false) {
    return {std::move(name),
            "qrc:/Nembra/Auth/LoginDesktop.qml",
            [arrange, remembered](QQmlEngine&, Keep& keep) {
                auto actions = std::make_shared<testing::FakeLoginActions>();
                std::optional<RememberedLoginIdentity> login;
                if (remembered) {
                    login = RememberedLoginIdentity({.username = "ada", .accountName = "Acme"});
                }
                auto model = std::make_shared<LoginModel>(*actions, login);
                arrange(*model);
                keep.push_back(actions);
                keep.push_back(model);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

void fillSignIn(LoginModel& model) {
    model.setUsername("ada");
    model.setPassword("secret");
    model.setAccountName("Acme");
}

void toRecovery(LoginModel& model) {
    model.pressLink();
    model.setUsername("ada@example.com");
    model.setAccountName("Acme");
}

// The fakes behind one shell, kept alive together with its model.
struct ShellFakes : QObject {
    testing::FakeDesktopSession session;
    testing::FakeDesktopCalls calls;
    testing::FakeTime time;
};

// A signed-in shell brought into a state by `arrange`; `press` clicks a control afterwards.
GalleryState shellState(QString name, std::function<void(ShellFakes&, DesktopShellModel&)> arrange,
                        QString press = {}) {
    GalleryState state{std::move(name),
                       "qrc:/Nembra/Softphone/SoftphoneDesktop.qml",
                       [arrange](QQmlEngine& engine, Keep& keep) {
                           auto fakes = std::make_shared<ShellFakes>();
                           auto shell =
                               std::make_shared<DesktopShellModel>(DesktopShellModel::Services{
                                   .session = fakes->session,
                                   .calls = fakes->calls,
                                   .theme = themeOf(engine),
                                   .clock = fakes->time,
                                   .timers = fakes->time,
                                   .openUrl = [](const QUrl&) { return false; },
                                   .helpUrl = QUrl("https://support.example.com")});
                           arrange(*fakes, *shell);
                           shell->refresh();
                           keep.push_back(fakes);
                           keep.push_back(shell);
                           return QVariantMap{{"model", QVariant::fromValue(shell.get())}};
                       },
                       {}};
    if (!press.isEmpty()) {
        state.arrange = [press](QObject* root) {
            if (auto* control = root->findChild<QObject*>(press)) {
                QMetaObject::invokeMethod(control, "clicked");
            }
        };
    }
    return state;
}

QueuePillState agent(bool active, std::optional<QString> availability, bool onCall = false) {
    QueuePillState state{.isAgent = true, .hydrated = true, .live = true, .canAct = true};
    state.active = active;
    state.availability = std::move(availability);
    state.onCall = onCall;
    return state;
}

// A start-up attempt that never ends, or one that fails at once.
struct BootstrapFakes : QObject {
    testing::FakeTime time;
};

class FixedBanner final : public QObject, public PhoneLinkBannerSource {
public:
    explicit FixedBanner(PhoneLinkBannerState state) : state_(std::move(state)) {}
    PhoneLinkBannerState bannerState() const override { return state_; }
    void callNow() override {}
    void cancel() override {}

private:
    PhoneLinkBannerState state_;
};

GalleryState bootstrapState(QString name, bool fail, bool hint,
                            std::optional<PhoneLinkBannerState> banner = std::nullopt) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/BootstrapApp.qml",
            [fail, hint, banner](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<BootstrapFakes>();
                auto never = std::make_shared<QObject>();
                auto model = std::make_shared<BootstrapModel>(
                    [fail, never]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
                        if (fail) {
                            throw std::runtime_error(
                                "The secure storage could not be opened: the keyring is locked.");
                        }
                        co_await qCoro(never.get(), &QObject::destroyed);
                        co_return std::unique_ptr<BootstrapRoot>();
                    },
                    fakes->time);
                if (hint) {
                    fakes->time.advance(std::chrono::seconds(3));
                }
                keep.push_back(fakes);
                keep.push_back(never);
                keep.push_back(model);
                QVariantMap properties{{"model", QVariant::fromValue(model.get())}};
                if (banner) {
                    auto source = std::make_shared<FixedBanner>(*banner);
                    auto bannerModel = std::make_shared<PhoneLinkBannerModel>(*source);
                    keep.push_back(source);
                    keep.push_back(bannerModel);
                    properties.insert("banner", QVariant::fromValue(bannerModel.get()));
                }
                return properties;
            },
            {}};
}

class RestoringSession final : public QObject, public RootSessionView {
public:
    RootSessionStatus status() const override { return RootSessionStatus::restoring; }
    AppAppearance appearance() const override { return AppAppearance::dark; }
    ExternalDialFacts externalDialFacts() const override { return {}; }
    void resume() override {}
};

GalleryState restoringState() {
    return {"root-restoring-session",
            "qrc:/Nembra/Softphone/SoftphoneApp.qml",
            [](QQmlEngine& engine, Keep& keep) {
                auto session = std::make_shared<RestoringSession>();
                auto app = std::make_shared<SoftphoneAppModel>(
                    SoftphoneAppModel::Services{.session = *session, .theme = themeOf(engine)});
                keep.push_back(session);
                keep.push_back(app);
                return QVariantMap{{"model", QVariant::fromValue(app.get())}};
            },
            {}};
}

}  // namespace

std::vector<GalleryState> galleryStates() {
    std::vector<GalleryState> states;
    states.push_back({"components", "qrc:/Nembra/Gallery/ComponentsSheet.qml", {}, {}});
    states.push_back(bootstrapState("bootstrap-loading", false, false));
    states.push_back(bootstrapState("bootstrap-keyring-hint", false, true));
    states.push_back(bootstrapState("bootstrap-failure", true, false));
    states.push_back(bootstrapState("bootstrap-phone-link", false, false,
                                    PhoneLinkBannerState{.pendingNumber = "+15551234567"}));
    states.push_back(restoringState());
    states.push_back(loginState("login-sign-in", [](LoginModel&) {}));
    states.push_back(loginState(
        "login-remembered", [](LoginModel&) {}, true));
    states.push_back(loginState("login-incomplete", [](LoginModel& model) { model.submit(); }));
    states.push_back(loginState("login-signing-in", [](LoginModel& model) {
        fillSignIn(model);
        model.submit();
    }));
    states.push_back(loginState("login-recovery", toRecovery));
    states.push_back(loginState("login-recovery-sending", [](LoginModel& model) {
        toRecovery(model);
        model.requestPasswordRecovery();
    }));
    states.push_back(
        loginState("login-sent", [](LoginModel& model) { model.changePhase(LoginPhase::sent); }));
    states.push_back(loginState(
        "login-not-found", [](LoginModel& model) { model.changePhase(LoginPhase::notFound); }));
    states.push_back(shellState("shell-home", [](ShellFakes&, DesktopShellModel&) {}));
    states.push_back(shellState("shell-voicemail", [](ShellFakes& fakes, DesktopShellModel& shell) {
        fakes.session.unread = 3;
        fakes.session.voicemails = 12;
        shell.selectSection(DesktopSection::voicemail);
    }));
    states.push_back(
        shellState("shell-contacts-badge", [](ShellFakes& fakes, DesktopShellModel& shell) {
            fakes.session.unread = 3;
            shell.selectSection(DesktopSection::contacts);
        }));
    states.push_back(
        shellState("shell-in-call-error", [](ShellFakes& fakes, DesktopShellModel& shell) {
            fakes.calls.phase = CallPhase::active;
            fakes.calls.errorText = "The call could not be placed. Check the number and try again.";
            fakes.session.phase = VoiceConnectionPhase::reconnecting;
            shell.selectSection(DesktopSection::settings);
        }));
    states.push_back(shellState("shell-no-session", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.signedIn.reset();
        fakes.session.phase = VoiceConnectionPhase::offline;
    }));
    states.push_back(shellState("shell-queue-checking", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = QueuePillState{};
    }));
    states.push_back(shellState("shell-queue-inactive", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(false, std::nullopt);
    }));
    states.push_back(shellState("shell-queue-ready", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "ready");
        fakes.session.queue.startedAt = fakes.time.now().addSecs(-754);
    }));
    states.push_back(shellState("shell-queue-on-call", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "away", true);
        fakes.session.queue.startedAt = fakes.time.now().addSecs(-3725);
    }));
    states.push_back(shellState("shell-queue-offline", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "ready");
        fakes.session.queue.online = false;
        fakes.session.queue.canAct = false;
    }));
    states.push_back(shellState(
        "shell-settings-menu",
        [](ShellFakes&, DesktopShellModel& shell) {
            shell.selectSection(DesktopSection::featureCodes);
        },
        "settings-menu-trigger"));
    states.push_back(shellState(
        "shell-account-menu", [](ShellFakes&, DesktopShellModel&) {}, "profile-menu-trigger"));
    for (GalleryState& state : homeAndToolScreenStates()) {
        states.push_back(std::move(state));
    }
    return states;
}

}  // namespace nembra::gallery
