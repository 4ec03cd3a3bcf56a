#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/private_dbus_daemon.h"

namespace nembra::testing {

// What a started copy of the program is kept apart with: a runtime folder of its own, so the
// single-instance lock of another running copy does not hand this start over, and a session bus
// of its own, where no other copy owns the program's bus name.
struct IsolatedDesktop {
    QTemporaryDir runtimeFolder;
    PrivateDbusDaemon sessionBus;

    bool isReady() const { return runtimeFolder.isValid() && !sessionBus.address().isEmpty(); }
};

// Starts the real program offscreen with `dataHome` as the user's data folder, on `desktop`;
// its output goes to the test's.
inline void startNembra(QProcess& program, const QString& dataHome, const IsolatedDesktop& desktop,
                        const QStringList& arguments = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), desktop.runtimeFolder.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.sessionBus.address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(NEMBRA_PROGRAM), arguments);
}

}  // namespace nembra::testing
