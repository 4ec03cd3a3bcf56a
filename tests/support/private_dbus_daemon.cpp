/*
 * Runs dbus-daemon as a child process, takes the bus address from the first line it prints, and
 * gives that address to each connection made through connect(). The destructor drops those
 * connections by name before it stops the process.
 */
#include "support/private_dbus_daemon.h"

namespace nembra::testing {

PrivateDbusDaemon::PrivateDbusDaemon() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start();
    if (!daemon_.waitForStarted(10'000)) {
        return;
    }
    // Output can arrive as part of a line, so waiting repeats until a newline is buffered.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10'000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateDbusDaemon::~PrivateDbusDaemon() {
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    daemon_.terminate();
    if (!daemon_.waitForFinished(5'000)) {
        daemon_.kill();
        daemon_.waitForFinished(5'000);
    }
}

QDBusConnection PrivateDbusDaemon::connect(const QString& name) {
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace nembra::testing
