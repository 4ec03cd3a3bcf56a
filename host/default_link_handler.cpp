/*
 * Sets a scheme's default handler by running xdg-mime as a child process and passes the outcome to
 * a callback. The process object has no parent and deletes itself once settled.
 */
#include "host/default_link_handler.h"

#include <QProcess>
#include <memory>

#include "host/desktop_entry.h"

namespace nembra::host {

void XdgDefaultLinkHandler::makeDefault(const QString& scheme, std::function<void(bool)> done) {
    auto* process = new QProcess();
    process->setProgram(QStringLiteral("xdg-mime"));
    process->setArguments({QStringLiteral("default"), DesktopEntry::fileName,
                           QStringLiteral("x-scheme-handler/") + scheme});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Whichever comes first, the end of the run or a failure to start, settles the answer.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    // The shared function is emptied as it is run, so a second signal finds nothing to call.
    // deleteLater is needed because this runs inside a signal of the same process.
    const auto settle = [process, answer](bool succeeded) {
        if (*answer) {
            std::exchange(*answer, {})(succeeded);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, settle](int exitCode, QProcess::ExitStatus status) {
                         // The exit code means something only after a normal exit.
                         settle(status == QProcess::NormalExit && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [settle](QProcess::ProcessError error) {
                         // A crash also emits finished and is settled there; a failed start does
                         // not.
                         if (error == QProcess::FailedToStart) {
                             settle(false);
                         }
                     });
    process->start();
}

}  // namespace nembra::host
