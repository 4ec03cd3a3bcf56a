/*
 * Starts the program: sets its identity, reads the command line, settles which instance runs, then
 * builds the host, gives its view and channels to the App library and enters the event loop. The
 * lock is a local of main, so this process holds it until the loop has ended and the host is gone.
 */
#include "lib/main.h"

#include <QApplication>
#include <QCommandLineParser>

#include "host/desktop_host.h"
#include "host/instance_start.h"
#include "host/main_window.h"
#include "host/scene_graph_backend.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Set before the lock is taken, because the data folder that may hold the lock file is derived
    // from the application name.
    QGuiApplication::setApplicationName(QStringLiteral("Nembra"));
    QGuiApplication::setApplicationVersion(QStringLiteral(NEMBRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.nembra.Softphone"));
    // Read back as the application's build number by the App library's version record.
    application.setProperty("buildNumber", QStringLiteral(NEMBRA_BUILD_NUMBER));

    QCommandLineParser options;
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("links"),
                                  QStringLiteral("tel: or callto: links to call."),
                                  QStringLiteral("[links...]"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot-and-quit"),
        QStringLiteral("Save the first frame as a PNG file and quit."), QStringLiteral("file"));
    options.addOption(screenshot);
    // Ends the process itself for --help, --version and unknown options, so those launches never
    // touch the lock.
    options.process(application);

    // A second launch hands over to the running instance and ends here with status 0.
    const auto lock = nembra::host::takeInstanceOrHandOver(options.positionalArguments());
    if (!lock) {
        return 0;
    }
    // Done before the host exists, as Qt Quick settles its scene graph backend with the first
    // window.
    nembra::host::chooseSceneGraphBackend();

    nembra::host::DesktopHost host;
    if (options.isSet(screenshot)) {
        host.window().screenshotFirstFrameAndQuit(options.value(screenshot));
    }
    // Kept in a variable though nothing reads it: otherwise the returned object would be destroyed
    // at the end of this statement, before the event loop starts.
    const auto runtime = nembra::appMain(host.window().view(), host.libraryChannels());
    host.launched(options.positionalArguments());
    return application.exec();
}
