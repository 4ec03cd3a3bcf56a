#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

#include "lib/app/app_bootstrap.h"
#include "lib/core/observe/listener_subscription.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/root_session_view.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class Clock;
class ExternalDialCoordinator;
class PortalColorScheme;
class TimerSource;
class SoftphoneAppModel;
class SpAvatarScope;
class SpTheme;

// What the root view is built with besides the built services.
struct SessionRootContext {
    SpTheme& theme;
    AppLog& log;
    ExternalDialCoordinator& phoneLinks;
    std::function<bool()> systemIsDark;
    // Where given, each of its changes makes the `auto` appearance read `systemIsDark` again.
    PortalColorScheme* systemColorScheme = nullptr;
    // What the signed-in window needs besides the services; without a clock the window shows
    // its frame only.
    Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    AppDiagnostics* journal = nullptr;
    std::function<bool(const QUrl&)> openUrl;
    QUrl helpUrl;
    SpAvatarScope* avatarScope = nullptr;
};

// The root that takes the window over once the composition root has been built: the root view's
// model following the session controller, the sign-in screen's actions bound to it, and the
// phone-link coordinator kept up to date with the session.
class SessionRoot final : public BootstrapRoot {
public:
    SessionRoot(std::unique_ptr<AppBootstrap> bootstrap, SessionRootContext context);
    ~SessionRoot() override;

    QObject* rootModel() override;
    [[nodiscard]] QCoro::Task<void> dispose() override;
    StartupRepairs repairs() const override { return bootstrap_->repairs(); }

    // The page the root view shows, e.g. "login-desktop".
    QString page() const;

private:
    class ControllerView;

    std::unique_ptr<QObject> makeShell(const SessionRootContext& context);

    std::unique_ptr<AppBootstrap> bootstrap_;
    std::unique_ptr<ControllerView> view_;
    std::unique_ptr<SoftphoneAppModel> app_;
    ListenerSubscription controllerListener_;
};

}  // namespace nembra
