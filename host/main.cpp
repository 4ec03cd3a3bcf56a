#include "lib/main.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include "host/main_window.h"
#include "lib/core/platform/channel_link.h"

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Nembra"));
    QGuiApplication::setApplicationVersion(QStringLiteral(NEMBRA_VERSION));
    // Read back as the application's build number by the App library's version record.
    application.setProperty("buildNumber", QStringLiteral(NEMBRA_BUILD_NUMBER));

    QCommandLineParser options;
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot-and-quit"),
        QStringLiteral("Save the first frame as a PNG file and quit."), QStringLiteral("file"));
    options.addOption(screenshot);
    options.process(application);

    const nembra::ChannelLink channels;
    nembra::host::MainWindow window;
    if (options.isSet(screenshot)) {
        window.screenshotFirstFrameAndQuit(options.value(screenshot));
    }
    const auto runtime = nembra::appMain(window.view(), channels.library());
    window.view().show();
    return application.exec();
}
