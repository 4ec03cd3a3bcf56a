#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace nembra::testing {

// Starts the real program offscreen with `dataHome` as the user's data folder; its output goes
// to the test's.
inline void startNembra(QProcess& program, const QString& dataHome,
                        const QStringList& arguments = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(NEMBRA_PROGRAM), arguments);
}

}  // namespace nembra::testing
