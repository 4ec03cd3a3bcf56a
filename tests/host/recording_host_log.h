#pragma once

#include <QStringList>

#include "host/host_log.h"

namespace nembra::testing {

// Keeps the host's log lines for the test to read.
class RecordingHostLog final : public host::HostLog {
public:
    void write(const QString& line) override { lines.append(line); }

    QStringList lines;
};

}  // namespace nembra::testing
