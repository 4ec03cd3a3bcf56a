#include "host/host_log.h"

#include <syslog.h>

namespace nembra::host {

SystemHostLog::SystemHostLog() {
    // Also on standard error, where a terminal or the session's journal shows them.
    ::openlog("Nembra", LOG_PID | LOG_PERROR, LOG_USER);
}

SystemHostLog::~SystemHostLog() {
    ::closelog();
}

void SystemHostLog::write(const QString& line) {
    ::syslog(LOG_INFO, "%s", line.toUtf8().constData());
}

}  // namespace nembra::host
