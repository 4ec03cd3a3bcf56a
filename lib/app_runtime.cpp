#include "lib/app_runtime.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QQuickView>
#include <QUrl>
#include <iostream>

namespace nembra {

AppRuntime::AppRuntime(QString dataFolder, qint64 processId, ChannelMessenger hostChannels)
    : redactor_(AppLog::newSessionId()),
      log_(clock_, timers_, redactor_, dataFolder),
      diagnostics_(clock_, timers_, log_, dataFolder, processId),
      uncaughtErrors_(std::cerr, [this](const QString& text) { return redactor_.clean(text); }),
      errorHooks_(diagnostics_, log_, uncaughtErrors_),
      mediaLog_(mediaLogLoop_),
      webRtcDiagnostics_(log_, mediaLog_),
      hostChannels_(std::move(hostChannels)) {}

AppRuntime::~AppRuntime() {
    if (view_) {
        view_->setSource(QUrl());
    }
    windowContent_.reset();
    terminationSignals_.reset();
    // Journal and log save in batches; whatever is still pending goes to disk before the
    // process ends. The journal first: its records are also lines of the log.
    diagnostics_.flush();
    log_.flush();
}

void AppRuntime::start() {
    errorHooks_.install();
    // Watched before anything is written, so that a signal that comes once the first files are
    // on disk finds the watch in place.
    terminationSignals_ = std::make_unique<TerminationSignals>([this](std::string_view signal) {
        log_.write(LogSeverity::info, LogSource::app,
                   QStringLiteral("Quitting on ") + QString::fromUtf8(signal.data(), signal.size()),
                   {.essential = true});
        QCoreApplication::quit();
    });
    diagnostics_.record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    QCoro::connect(diagnostics_.start(), &log_, [] {});
    log_.start();
    webRtcDiagnostics_.install();
}

}  // namespace nembra

namespace nembra {

void AppRuntime::startPhoneLinks() {
    phoneLinkCoordinator_ =
        std::make_unique<ExternalDialCoordinator>(clock_, timers_, diagnostics_);
    phoneLinkChannel_ = std::make_unique<DesktopPhoneLinks>(*phoneLinkCoordinator_, hostChannels_);
    QCoro::connect(phoneLinkChannel_->initialize(), &log_, [] {});
}

void AppRuntime::adoptWindowContent(QQuickView& view, std::unique_ptr<QObject> content) {
    view_ = &view;
    windowContent_ = std::move(content);
}

}  // namespace nembra
