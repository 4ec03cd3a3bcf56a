#include "lib/app/shell_platform.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <stdexcept>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/platform/private_files.h"
#include "lib/core/portal/portal_file_chooser.h"

namespace nembra {

void DesktopTroubleshootingPlatform::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw std::runtime_error("The clipboard is not available.");
    }
    clipboard->setText(text);
}

QCoro::Task<std::optional<QString>> DesktopTroubleshootingPlatform::chooseSaveFile(
    QString suggestedName) {
    PortalSaveFileRequest request{.title = QStringLiteral("Save diagnostics report"),
                                  .acceptLabel = QStringLiteral("Save"),
                                  .currentName = suggestedName};
    request.filters.append({.name = QStringLiteral("JSON"),
                            .globs = {QStringLiteral("*.json")},
                            .mimeTypes = {QStringLiteral("application/json")}});
    try {
        co_return co_await chooser_.saveFile(std::move(request));
    } catch (const std::runtime_error& failure) {
        log_.write(LogSeverity::warning, LogSource::app,
                   QStringLiteral("No save dialog, the report goes to the download folder: ") +
                       QString::fromUtf8(failure.what()));
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    QDir().mkpath(folder);
    // The name is the application's own ("nembra-diagnostics-<time>.json"); only its last
    // component is used, so that it can never point elsewhere.
    co_return QDir(folder).filePath(QFileInfo(suggestedName).fileName());
}

void DesktopTroubleshootingPlatform::writeFile(const QString& path, const QByteArray& bytes) {
    // The report describes the user's calls: it is theirs alone (0600), wherever it goes.
    replaceFile(path, bytes);
}

QCoro::Task<> EngineAudioTest::start(QString microphoneId, QString speakerId,
                                     bool playThroughSpeaker, Callbacks callbacks) {
    // The call is a statement of its own: g++ 12 mishandles the argument temporaries of a call
    // inside a co_await expression whose task fails after suspending (the callbacks were
    // destroyed twice).
    QCoro::Task<> starting =
        diagnostics_.start(std::move(microphoneId), std::move(speakerId), playThroughSpeaker,
                           {.level = std::move(callbacks.level),
                            .timeout = std::move(callbacks.timeout),
                            .error = std::move(callbacks.error)});
    co_await std::move(starting);
}

QCoro::Task<> EngineAudioTest::close() {
    co_await diagnostics_.close();
}

}  // namespace nembra
