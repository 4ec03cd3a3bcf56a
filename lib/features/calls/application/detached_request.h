#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "lib/core/diagnostics/log_source.h"

namespace nembra {

class AppLog;

// Lets a request run on without anybody waiting for it; its failure is logged at error level
// under the source and operation. `keep` holds what the request runs on until it ends.
void runDetached(QCoro::Task<> request, AppLog& log, LogSource source, QString operation,
                 std::shared_ptr<void> keep = nullptr);

}  // namespace nembra
