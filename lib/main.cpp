/*
 * Starts the application inside a given QQuickView: it creates the runtime, prepares folders,
 * fonts, theme and window, then loads the QML with a bootstrap model. That model gets a factory,
 * buildRoot, which makes the desktop services and awaits the bootstrap before wrapping it in a
 * SessionRoot. References to the runtime, view, theme and avatar scope run through these closures,
 * so those objects must outlive their use there. The runtime comes first because later steps take
 * their log, timers and channels from it, and it finally takes over the window content.
 */
#include "lib/main.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <system_error>

#include "lib/app/app_bootstrap.h"
#include "lib/app/desktop_services.h"
#include "lib/app/phone_link_banner.h"
#include "lib/app/session_root.h"
#include "lib/app_runtime.h"
#include "lib/core/config/deployment_settings.h"
#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_channel.h"
#include "lib/core/platform/private_files.h"
#include "lib/core/portal/portal_color_scheme.h"
#include "lib/core/ui/app_fonts.h"
#include "lib/core/ui/panel_style_sender.h"
#include "lib/core/ui/quick_window_controls.h"
#include "lib/core/ui/sp_avatar_scope.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/core/ui/sp_window_frame.h"
#include "lib/core/ui/ui_engine.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"

namespace nembra {
namespace {

constexpr QSize kInitialSize{1280, 910};
constexpr QSize kMinimumSize{980, 680};
// Shows wherever the scene paints nothing, including before the QML is loaded.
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
        // Centres the window in the area left free by panels: 1920 x 1080 at the origin has its
        // centre at (959, 539), which puts the top left corner at (319, 84).
        view.setPosition(available.center() -
                         QPoint(kInitialSize.width() / 2, kInitialSize.height() / 2));
    }
    // The root item follows the window's size, so resizing the window lays the views out again.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
}

// Answering a call from a desktop notification shows the window in front of the others.
void bringForward(QQuickView& view) {
    if (view.windowStates() & Qt::WindowMinimized) {
        // Removes just the minimised flag, so a window that was also maximised keeps that state.
        view.setWindowStates(view.windowStates() & ~Qt::WindowMinimized);
    }
    view.show();
    view.raise();
    view.requestActivate();
}

// The user's data and cache folders are theirs alone (0700), however an earlier version left
// them; what cannot be narrowed goes to the log.
void makeUserFoldersPrivate(const QString& dataFolder, AppLog& log) {
    for (const QString& folder :
         {dataFolder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation)}) {
        // The try sits inside the loop so that a failure on the data folder does not skip the
        // cache folder.
        try {
            // Qt returns an empty path when it cannot determine a location.
            if (!folder.isEmpty()) {
                ensurePrivateFolder(folder);
            }
        } catch (const std::system_error& failure) {
            log.write(LogSeverity::warning, LogSource::app,
                      QStringLiteral("A folder of the user's could not be made private"),
                      {.error = QString::fromUtf8(failure.what())});
        }
    }
}

// The desktop portal's light or dark preference; without one, the colours Qt was given.
std::function<bool()> systemPrefersDark(const PortalColorScheme& portal) {
    // Holds the portal by reference, so the portal must outlive the returned function. The
    // preference is read on each call, which picks up later changes.
    return [&portal] {
        // Lightness runs from 0 to 255, so a window colour of RGB (240, 240, 240) counts as light.
        return portal.prefersDark().value_or(
            QGuiApplication::palette().window().color().lightness() < 128);
    };
}

// The services behind the window, built by the composition root from the deployment's settings;
// a failure shows on the bootstrap view with its "Try again".
QCoro::Task<std::unique_ptr<BootstrapRoot>> buildRoot(AppRuntime& runtime, QQuickView& view,
                                                      SpTheme& theme, SpAvatarScope& avatars,
                                                      PortalColorScheme& colorScheme,
                                                      QString dataFolder) {
    DeploymentSettings deployment = DeploymentSettings::loadFromStandardLocations();
    // Must be read before deployment is moved into the services below. The dashboard address
    // stands in when no help address is set.
    const QUrl helpUrl = deployment.helpUrl.value_or(deployment.dashboardUrl);
    auto services = makeDesktopServices({.clock = runtime.clock(),
                                         .timers = runtime.timers(),
                                         .log = runtime.log(),
                                         .journal = runtime.diagnostics(),
                                         .hostChannels = runtime.hostChannels(),
                                         .deployment = std::move(deployment),
                                         .dataFolder = dataFolder,
                                         .bringWindowForward = [&view] { bringForward(view); },
                                         .uncaughtErrors = &runtime.uncaughtErrors()});
    // The coroutine can be suspended here, so its reference parameters must stay valid until it
    // finishes; dataFolder is taken by value and lives in the coroutine itself.
    auto bootstrap = co_await AppBootstrap::create(std::move(services), runtime.log());
    co_return std::make_unique<SessionRoot>(
        std::move(bootstrap),
        SessionRootContext{
            .theme = theme,
            .log = runtime.log(),
            .phoneLinks = runtime.phoneLinks(),
            .systemIsDark = systemPrefersDark(colorScheme),
            .systemColorScheme = &colorScheme,
            .clock = &runtime.clock(),
            .timers = &runtime.timers(),
            .journal = &runtime.diagnostics(),
            .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
            .helpUrl = helpUrl,
            .avatarScope = &avatars});
}

// Sends the panel's colours to the host's incoming-call panel, without waiting; a refusal is
// logged.
PanelStyleSender::Send panelStyleSender(const ChannelMessenger& hostChannels, AppLog& log) {
    // Shared ownership keeps the channel alive as long as any copy of the returned function
    // exists.
    auto channel =
        std::make_shared<MethodChannel>(hostChannels, HostChannelNames::incomingCallPanel);
    return [channel, &log](const QVariantMap& style) {
        ChannelValue::Map colours;
        for (auto colour = style.begin(); colour != style.end(); ++colour) {
            // toLongLong() yields 0 for a value that does not convert to a number.
            colours.emplace(colour.key(), ChannelValue(colour.value().toLongLong()));
        }
        channel->invoke(QStringLiteral("updateStyle"), ChannelValue(std::move(colours)),
                        [&log](const MethodReply& reply) {
                            if (reply.value() == nullptr) {
                                log.write(LogSeverity::warning, LogSource::app,
                                          QStringLiteral("Native theme update unavailable"),
                                          {.error = reply.debugText(),
                                           .operation = QStringLiteral("nativeTheme")});
                            }
                        });
        // Returned before the reply is handled, so true says that the update was handed over, not
        // that the host accepted it.
        return true;
    };
}

}  // namespace

// Deleting needs the complete AppRuntime type, which this place has.
void AppRuntimeDeleter::operator()(AppRuntime* runtime) const {
    delete runtime;
}

AppHandle appMain(QQuickView& view, ChannelMessenger hostChannels) {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    AppHandle runtime(
        new AppRuntime(dataFolder, QCoreApplication::applicationPid(), std::move(hostChannels)));
    // Follows the runtime's construction because failures are written to its log.
    makeUserFoldersPrivate(dataFolder, runtime->log());
    runtime->startPhoneLinks();
    runtime->start();
    loadAppFonts();
    QQmlEngine& engine = *view.engine();
    prepareUiEngine(engine);
    windowFrameOf(engine).adoptControls(std::make_unique<QuickWindowControls>(&view));
    prepareWindow(view);

    SpTheme& theme = themeOf(engine);
    SpAvatarScope& avatars = avatarsOf(engine);
    theme.setReducedMotion(SpTheme::reducedMotionRequested(&runtime->log()));
    // The closure below refers to the runtime object itself, since the local handle is gone once
    // this function returns.
    AppRuntime& owner = *runtime;
    // Made before the root that follows it and, as a child of the bootstrap model, gone after it.
    auto* colorScheme = new PortalColorScheme(QDBusConnection::sessionBus());
    colorScheme->start();
    auto bootstrap = std::make_unique<BootstrapModel>(
        [&owner, &view, &theme, &avatars, colorScheme, dataFolder] {
            return buildRoot(owner, view, theme, avatars, *colorScheme, dataFolder);
        },
        runtime->timers(), &runtime->log(), &runtime->diagnostics());
    // From here the model owns the portal object. QObject deletes children in its base destructor,
    // after the model's own members are destroyed.
    colorScheme->setParent(bootstrap.get());
    // A child of the window's content, which goes before the coordinator does.
    auto* banner = new PhoneLinkBanner(runtime->phoneLinks(), bootstrap.get());
    // No pointer is kept because the bootstrap model, as parent, deletes the sender.
    new PanelStyleSender(theme, panelStyleSender(runtime->hostChannels(), runtime->log()),
                         &runtime->log(), bootstrap.get());
    // Must come before setSource(), which creates the root object with these initial values.
    view.setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(bootstrap.get())},
         {QStringLiteral("banner"), QVariant::fromValue<QObject*>(banner->model())}});
    view.setSource(QUrl(QStringLiteral("qrc:/Nembra/Softphone/BootstrapApp.qml")));
    // Only ownership moves; the model stays at the same address, so the pointers given to the QML
    // and to its children remain valid.
    runtime->adoptWindowContent(view, std::move(bootstrap));
    return runtime;
}

}  // namespace nembra
