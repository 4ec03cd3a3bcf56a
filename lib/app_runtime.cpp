#include "lib/app_runtime.h"

#include <QCoroTask>
#include <QQuickView>
#include <QUrl>

namespace nembra {

AppRuntime::AppRuntime(QString dataFolder, qint64 processId, ChannelMessenger hostChannels)
    : redactor_(AppLog::newSessionId()),
      log_(clock_, timers_, redactor_, dataFolder),
      diagnostics_(clock_, timers_, log_, dataFolder, processId),
      hostChannels_(std::move(hostChannels)) {}

AppRuntime::~AppRuntime() {
    if (view_) {
        view_->setSource(QUrl());
    }
    windowContent_.reset();
    // The log saves in batches; whatever is still pending goes to disk before the process ends.
    log_.flush();
}

void AppRuntime::start() {
    diagnostics_.record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    QCoro::connect(diagnostics_.start(), &log_, [] {});
    log_.start();
}

}  // namespace nembra

namespace nembra {

void AppRuntime::adoptWindowContent(QQuickView& view, std::unique_ptr<QObject> content) {
    view_ = &view;
    windowContent_ = std::move(content);
}

}  // namespace nembra
