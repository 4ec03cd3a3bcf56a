#include "lib/main.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include "lib/app_runtime.h"
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "lib/core/ui/app_fonts.h"
#include "lib/core/ui/quick_window_controls.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/core/ui/sp_window_frame.h"
#include "lib/core/ui/ui_engine.h"
#include "lib/features/auth/presentation/login_actions.h"
#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"

namespace nembra {
namespace {

constexpr QSize kInitialSize{1280, 910};
constexpr QSize kMinimumSize{980, 680};
const QColor kBackground = QColor::fromRgb(11, 20, 24);

void prepareWindow(QQuickView& view) {
    // The views draw their own title bar and window buttons.
    view.setFlags(view.flags() | Qt::Window | Qt::FramelessWindowHint);
    view.setTitle(QStringLiteral("Nembra"));
    view.setColor(kBackground);
    view.setMinimumSize(kMinimumSize);
    view.resize(kInitialSize);
    if (const QScreen* screen = view.screen()) {
        const QRect available = screen->availableGeometry();
        view.setPosition(available.center() -
                         QPoint(kInitialSize.width() / 2, kInitialSize.height() / 2));
    }
    view.setResizeMode(QQuickView::SizeRootObjectToView);
}

bool systemPrefersDark() {
    return QGuiApplication::palette().window().color().lightness() < 128;
}

// Until the composition root is wired in, the services behind the window are not built: the
// root view shows the sign-in screen, and its requests answer that the service is not
// connected yet.
class UnconnectedSession final : public RootSessionView, public LoginActions {
public:
    RootSessionStatus status() const override { return RootSessionStatus::signedOut; }
    AppAppearance appearance() const override { return AppAppearance::automatic; }
    ExternalDialFacts externalDialFacts() const override { return {}; }
    void resume() override {}

    QCoro::Task<void> signIn(LoginCredentials, bool) override {
        throw unavailable();
        co_return;
    }
    QCoro::Task<void> clearRememberedLogin() override { co_return; }
    QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString, QString) override {
        throw unavailable();
        co_return PasswordRecoveryResult::notFound;
    }

private:
    static KazooApiException unavailable() {
        return KazooApiException(QStringLiteral("Signing in is not available in this build yet."));
    }
};

class UnconnectedRoot final : public BootstrapRoot {
public:
    UnconnectedRoot(SpTheme& theme, AppLog& log)
        : app_({.session = session_,
                .theme = theme,
                .makeLogin =
                    [this, &log] {
                        return std::make_unique<LoginModel>(session_, std::nullopt, &log);
                    },
                .systemIsDark = systemPrefersDark}) {}

    QObject* rootModel() override { return &app_; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    UnconnectedSession session_;
    SoftphoneAppModel app_;
};

}  // namespace

void AppRuntimeDeleter::operator()(AppRuntime* runtime) const {
    delete runtime;
}

AppHandle appMain(QQuickView& view, ChannelMessenger hostChannels) {
    AppHandle runtime(
        new AppRuntime(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                       QCoreApplication::applicationPid(), std::move(hostChannels)));
    runtime->start();
    loadAppFonts();
    QQmlEngine& engine = *view.engine();
    prepareUiEngine(engine);
    windowFrameOf(engine).adoptControls(std::make_unique<QuickWindowControls>(&view));
    prepareWindow(view);

    SpTheme& theme = themeOf(engine);
    AppLog& log = runtime->log();
    auto bootstrap = std::make_unique<BootstrapModel>(
        [&theme, &log]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
            co_return std::make_unique<UnconnectedRoot>(theme, log);
        },
        runtime->timers(), &log, &runtime->diagnostics());
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(bootstrap.get())}});
    view.setSource(QUrl(QStringLiteral("qrc:/Nembra/Softphone/BootstrapApp.qml")));
    runtime->adoptWindowContent(view, std::move(bootstrap));
    return runtime;
}

}  // namespace nembra
