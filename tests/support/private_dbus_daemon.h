#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace nembra::testing {

// A D-Bus daemon of the test's own, so services registered in a test meet no other test's and
// no desktop's. Stands in for the session bus and, with a fake logind on it, for the system
// bus. The daemon ends with the object.
class PrivateDbusDaemon {
public:
    PrivateDbusDaemon();
    ~PrivateDbusDaemon();

    PrivateDbusDaemon(const PrivateDbusDaemon&) = delete;
    PrivateDbusDaemon& operator=(const PrivateDbusDaemon&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }

    // A new connection to the daemon under `name` (unique within the test process).
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace nembra::testing
