#pragma once

#include <QString>

#include "lib/core/diagnostics/app_log.h"

namespace nembra::testing {

// Whether some entry of `log` has `text` in its message.
inline bool logMentions(AppLog& log, const QString& text) {
    for (const AppLogEntry& entry : log.entries()) {
        if (entry.message().contains(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace nembra::testing
