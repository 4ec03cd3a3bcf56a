#pragma once

#include <QString>
#include <QStringView>

namespace nembra {

// The kind of a call in the call log.
enum class CallType { incoming, outgoing, missed, rejected };

// The name the call history stores; a stored name that matches no member reads as incoming.
QString storageName(CallType type);
CallType callTypeFromStorageName(QStringView name);

}  // namespace nembra
