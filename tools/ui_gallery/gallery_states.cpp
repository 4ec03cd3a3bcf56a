#include <QQmlEngine>

#include "gallery_page.h"
#include "lib/features/auth/presentation/login_model.h"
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

}  // namespace

std::vector<GalleryState> galleryStates() {
    std::vector<GalleryState> states;
    states.push_back({"components", "qrc:/Nembra/Gallery/ComponentsSheet.qml", {}, {}});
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
    return states;
}

}  // namespace nembra::gallery
