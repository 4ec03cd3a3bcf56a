#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "host/single_instance_lock.h"

namespace nembra::host {

// The first step of every launch: take the single-instance lock, or hand the launch over to the
// instance that runs. Answers the held lock when this process is to start the program; nothing
// when it is to end with status 0 (handed over, or failed after telling the user).
std::optional<SingleInstanceLock> takeInstanceOrHandOver(const QStringList& links);

// The text under "Nembra couldn’t start" when the lock cannot be taken for `reason`.
QString lockFailureText(const QString& reason);

}  // namespace nembra::host
