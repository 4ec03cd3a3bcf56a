#pragma once

#include <QString>

namespace nembra::host {

// Where the host program writes its few lines. The App library keeps its own troubleshooting
// log; the host's lines go to the system log.
class HostLog {
public:
    virtual ~HostLog() = default;
    virtual void write(const QString& line) = 0;
};

// The system log (syslog), under the program's name.
class SystemHostLog final : public HostLog {
public:
    SystemHostLog();
    ~SystemHostLog() override;

    SystemHostLog(const SystemHostLog&) = delete;
    SystemHostLog& operator=(const SystemHostLog&) = delete;

    void write(const QString& line) override;
};

}  // namespace nembra::host
